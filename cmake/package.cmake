# The release zip (tools/package): the Release module, the user guides, the licences and their
# checksums, written by tools/release_zip.py into TAVELIN_DIST_DIR. The version is the project's.
set(TAVELIN_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE PATH "Folder the release zip is written to")
add_custom_target(tavelin_package
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/release_zip.py
            --version ${PROJECT_VERSION}
            --build-type "${CMAKE_BUILD_TYPE}"
            --module $<TARGET_FILE:tavelin>
            --link-map ${CMAKE_BINARY_DIR}/tavelin.map
            --source-dir ${CMAKE_SOURCE_DIR}
            --build-dir ${CMAKE_BINARY_DIR}
            --output ${TAVELIN_DIST_DIR}
    DEPENDS tavelin
    VERBATIM)
