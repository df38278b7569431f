#!/usr/bin/env bash
# Brings the compression libraries for one toolchain into build/deps, once: the Debian source
# packages of the versions installed natively (apt-get source), and for Windows those sources
# compiled with our mingw toolchain into a static prefix that later configures reuse.
#
# Usage: build_dependencies.sh DEPS_DIR native
#        build_dependencies.sh DEPS_DIR mingw TOOLCHAIN_FILE
# native: Debian's own libraries are linked (as released, without our patches); only the one
#         OpenEXR header the package does not install (ImfCompressor.h, the C++ compressor
#         interface) is taken from the source, into DEPS_DIR/native/include.
# mingw:  libdeflate, Imath and OpenEXR (its C core and C++ library, static) are built into
#         DEPS_DIR/x86_64-w64-mingw32, zlib coming from Debian's libz-mingw-w64-dev. The OpenEXR
#         the module links carries cmake/patches (the DWA encoder keeps its Huffman tables from
#         chunk to chunk: same bytes, faster); the C++ library as released stays beside it as
#         libOpenEXR-3_1-released.a, the reference the benchmarks time.
set -euo pipefail

deps=$1 target=$2 toolchain=${3:-}
jobs=${TAVELIN_DEPS_JOBS:-4}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)

# Configures of several presets may run at once: one at a time here.
exec 9>"$deps/.lock"
flock 9

# The source version of the installed development package, so that both toolchains build the
# same release.
source_version() {
    local binary=$1 version
    version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null) || version=""
    if [ -z "$version" ]; then
        echo "build_dependencies: $binary is not installed (source tools/env.sh; tavelin_install_packages)" >&2
        exit 1
    fi
    printf '%s' "$version"
}

# Extracts source package $1 at version $2 into $deps/src/$1-$2 (downloaded into
# $deps/downloads once) and prints that directory.
fetch_source() {
    local package=$1 version=$2
    local tree="$deps/src/$package-$version"
    if [ ! -d "$tree" ]; then
        mkdir -p "$deps/downloads" "$deps/src"
        echo "build_dependencies: fetching the source of $package $version" >&2
        if ! (cd "$deps/downloads" && apt-get source -q --download-only "$package=$version") >"$deps/downloads/apt.log" 2>&1; then
            cat "$deps/downloads/apt.log" >&2
            echo "build_dependencies: apt-get source $package=$version failed; the source archives (deb-src) come" \
                "from tools/env.sh: source tools/env.sh; tavelin_install_packages" >&2
            exit 1
        fi
        local dsc
        dsc=$(ls "$deps/downloads/${package}_${version#*:}.dsc")
        rm -rf "$tree.partial"
        # apt-get has checked every file against the signed archive index.
        dpkg-source --no-check -x "$dsc" "$tree.partial" >/dev/null
        mv "$tree.partial" "$tree"
    fi
    printf '%s' "$tree"
}

openexr_version=$(source_version libopenexr-dev)
openexr_source=$(fetch_source openexr "$openexr_version")

# Our changes to OpenEXR, small diffs against the Debian source of this release, applied in order.
patches=("$(dirname "$0")"/patches/openexr-*.patch)

# Applies the patches to the copy of the source at $1.
apply_patches() {
    local patch
    for patch in "${patches[@]}"; do
        patch -p1 -d "$1" --forward --quiet <"$patch" || {
            echo "build_dependencies: $patch does not apply to openexr $openexr_version" >&2
            exit 1
        }
    done
}

if [ "$target" = native ]; then
    mkdir -p "$deps/native/include"
    cp "$openexr_source/src/lib/OpenEXR/ImfCompressor.h" "$deps/native/include/ImfCompressor.h"
    exit 0
fi
[ "$target" = mingw ] && [ -n "$toolchain" ] || { echo "usage: $0 DEPS_DIR native | mingw TOOLCHAIN_FILE" >&2; exit 2; }

imath_version=$(source_version libimath-dev)
deflate_version=$(source_version libdeflate-dev)
# The unpacked sources stay, even once built: the release zip takes the libraries' licence files
# from them.
imath_source=$(fetch_source imath "$imath_version")
deflate_source=$(fetch_source libdeflate "$deflate_version")
prefix="$deps/x86_64-w64-mingw32"
# The prefix is rebuilt when a version, this script, a patch or the toolchain changes.
stamp="openexr=$openexr_version imath=$imath_version libdeflate=$deflate_version $(cat "$0" "$toolchain" "${patches[@]}" | md5sum | cut -c1-12)"
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
    exit 0
fi

work="$deps/work-mingw"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/include" "$prefix/lib" "$work"
started=$SECONDS
log="$work/build.log"
echo "build_dependencies: building libdeflate, Imath, OpenEXR for Windows into $prefix (log: $log)" >&2
fail() {
    tail -n 40 "$log" >&2
    echo "build_dependencies: $1 failed; see $log" >&2
    exit 1
}

# libdeflate builds with its own makefile, in a copy of its tree (objects land beside the sources).
cp -r "$deflate_source" "$work/libdeflate"
make -C "$work/libdeflate" -j"$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
    libdeflatestatic.lib >>"$log" 2>&1 || fail libdeflate
cp "$work/libdeflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
cp "$work/libdeflate/libdeflate.h" "$prefix/include/"

common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF)
{ cmake -S "$imath_source" -B "$work/imath" "${common[@]}" -DPYTHON=OFF &&
    cmake --build "$work/imath" -j"$jobs" && cmake --install "$work/imath"; } >>"$log" 2>&1 || fail Imath

# OpenEXR builds from a copy of its source, first as released, then patched: the second build
# recompiles only the files the patches touch, and its install replaces the C++ library.
# zlib is named by its static archive: the module links nothing dynamically but system DLLs.
cp -r "$openexr_source" "$work/openexr-source"
{ cmake -S "$work/openexr-source" -B "$work/openexr" "${common[@]}" -DOPENEXR_BUILD_TOOLS=OFF \
    -DOPENEXR_INSTALL_TOOLS=OFF -DOPENEXR_INSTALL_EXAMPLES=OFF -DOPENEXR_INSTALL_PKG_CONFIG=OFF \
    -DImath_DIR="$prefix/lib/cmake/Imath" -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include &&
    cmake --build "$work/openexr" -j"$jobs"; } >>"$log" 2>&1 || fail OpenEXR
cp "$work/openexr/src/lib/OpenEXR/libOpenEXR-3_1.a" "$work/libOpenEXR-3_1-released.a"
apply_patches "$work/openexr-source"
{ cmake --build "$work/openexr" -j"$jobs" && cmake --install "$work/openexr"; } >>"$log" 2>&1 || fail "patched OpenEXR"
cp "$work/libOpenEXR-3_1-released.a" "$prefix/lib/"
cp "$work/openexr-source/src/lib/OpenEXR/ImfCompressor.h" "$prefix/include/OpenEXR/"

printf '%s' "$stamp" >"$prefix/.built"
echo "build_dependencies: built in $((SECONDS - started)) s" >&2
