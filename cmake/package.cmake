# The release zip (tools/package): the Release module, the user guides, the list of changes, the
# licences and their checksums, written by tools/release_zip.py into TAVELIN_DIST_DIR. The version
# is the project's; the libraries' own licence files come from their sources in TAVELIN_DEPS_DIR.
set(TAVELIN_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE PATH "Folder the release zip is written to")
# A release zip lists the changes of its version first. Zips of work in progress (the package
# tests') may list the changes made since under "## Unreleased" above them.
option(TAVELIN_PACKAGE_UNRELEASED "Let CHANGELOG.md open with an Unreleased section (zips that are no release)" OFF)
set(changelog_options)
if(TAVELIN_PACKAGE_UNRELEASED)
    list(APPEND changelog_options --allow-unreleased)
endif()
add_custom_target(tavelin_package
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/release_zip.py
            --version ${PROJECT_VERSION}
            ${changelog_options}
            --build-type "${CMAKE_BUILD_TYPE}"
            --module $<TARGET_FILE:tavelin>
            --link-map ${CMAKE_BINARY_DIR}/tavelin.map
            --source-dir ${CMAKE_SOURCE_DIR}
            --build-dir ${CMAKE_BINARY_DIR}
            --deps-dir ${TAVELIN_DEPS_DIR}
            --output ${TAVELIN_DIST_DIR}
    DEPENDS tavelin
    VERBATIM)
