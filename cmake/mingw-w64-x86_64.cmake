# Cross toolchain for the 64-bit Windows module; test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Reproducible builds: the same sources give the same bytes wherever and whenever they are built.
# Every project configured with this file (ours, and the libraries built from Debian's source
# packages) writes its source and build folders as "." in __FILE__ and debug information, and
# the linker leaves the PE header's and export table's time stamps at zero. The build folder
# comes last so that it wins when it lies inside the source folder. Each flag is quoted: the
# flags reach the compiler through a shell, and folder names may hold spaces.
set(reproducible_compile_flags "\"-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.\" \"-ffile-prefix-map=${CMAKE_BINARY_DIR}=.\"")
set(CMAKE_C_FLAGS_INIT "${reproducible_compile_flags}")
set(CMAKE_CXX_FLAGS_INIT "${reproducible_compile_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
# Archives without time stamps, owners or modes, whatever binutils' own default is. The platform
# files set the archive rules after this file is read, so they are set in the rules override.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/deterministic-archives.cmake)
