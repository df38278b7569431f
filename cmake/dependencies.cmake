# The compression libraries the core links: libdeflate and OpenEXR (its C core, and its C++
# library for DWA). Natively Debian's packages; for Windows the same versions built from Debian's
# source packages by build_dependencies.sh into build/deps, once, then reused by every configure,
# OpenEXR with cmake/patches applied (its DWA encoder faster, byte for byte the same).
set(TAVELIN_DEPS_DIR ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH "Source packages and libraries built for the module")

if(WIN32)
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build_dependencies.sh ${TAVELIN_DEPS_DIR} mingw
                            ${CMAKE_TOOLCHAIN_FILE}
                    COMMAND_ERROR_IS_FATAL ANY)
    set(deps_prefix ${TAVELIN_DEPS_DIR}/x86_64-w64-mingw32)
    set(Imath_DIR ${deps_prefix}/lib/cmake/Imath CACHE PATH "" FORCE)
    set(OpenEXR_DIR ${deps_prefix}/lib/cmake/OpenEXR CACHE PATH "" FORCE)
    # The static archive, never the import library of zlib1.dll.
    set(ZLIB_LIBRARY /usr/x86_64-w64-mingw32/lib/libz.a CACHE FILEPATH "" FORCE)
    set(ZLIB_INCLUDE_DIR /usr/x86_64-w64-mingw32/include CACHE PATH "" FORCE)
    set(libdeflate_library ${deps_prefix}/lib/libdeflate.a)
    set(libdeflate_include ${deps_prefix}/include)
    set(compressor_header_dir ${deps_prefix}/include/OpenEXR)
else()
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build_dependencies.sh ${TAVELIN_DEPS_DIR} native
                    COMMAND_ERROR_IS_FATAL ANY)
    find_library(libdeflate_library deflate REQUIRED)
    find_path(libdeflate_include libdeflate.h REQUIRED)
    set(compressor_header_dir ${TAVELIN_DEPS_DIR}/native/include)
endif()
file(GLOB openexr_patches ${CMAKE_CURRENT_LIST_DIR}/patches/openexr-*.patch)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/build_dependencies.sh ${openexr_patches})

find_package(Threads REQUIRED)
find_package(OpenEXR CONFIG REQUIRED)

add_library(tavelin_libdeflate UNKNOWN IMPORTED)
set_target_properties(tavelin_libdeflate PROPERTIES IMPORTED_LOCATION ${libdeflate_library}
    INTERFACE_INCLUDE_DIRECTORIES ${libdeflate_include})

# OpenEXR's C++ compressor interface, which its packages do not install.
add_library(tavelin_openexr_compressor INTERFACE)
target_include_directories(tavelin_openexr_compressor SYSTEM INTERFACE ${compressor_header_dir})
target_link_libraries(tavelin_openexr_compressor INTERFACE OpenEXR::OpenEXR)
