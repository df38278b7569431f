# The release zip (tools/package): the Release module, the user guides, the list of changes, the
# licences and their checksums, written by tools/release_zip.py into TAVELIN_DIST_DIR. The version
# is the project's; the libraries' own licence files come from their sources in TAVELIN_DEPS_DIR.
set(TAVELIN_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE PATH "Folder the release zip is written to")
add_custom_target(tavelin_package
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/release_zip.py
            --version ${PROJECT_VERSION}
            --build-type "${CMAKE_BUILD_TYPE}"
            --module $<TARGET_FILE:tavelin>
            --link-map ${CMAKE_BINARY_DIR}/tavelin.map
            --source-dir ${CMAKE_SOURCE_DIR}
            --build-dir ${CMAKE_BINARY_DIR}
            --deps-dir ${TAVELIN_DEPS_DIR}
            --output ${TAVELIN_DIST_DIR}
    DEPENDS tavelin
    VERBATIM)
