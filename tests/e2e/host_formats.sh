#!/bin/sh
# One compression through the module under Wine, its settings typed into the module's dialog by
# the console host: small frames of the distinct clip (every sample its own value) with alpha,
# and without alpha but divided by it, each file checked natively with OpenEXR (header, layout,
# pixels). For RLE, ZIPS, ZIP and PIZ, ffmpeg's own EXR decoder must also read every file to
# the values it reads from the uncompressed export of the same settings. With the division, and
# with alpha and the division for every compression, OpenImageIO and ffmpeg read each file past
# the attribute that records the division, and OpenImageIO shows it; the uncompressed file with
# alpha has the fixed layout, divided or not, and no such attribute.
# Arguments: WINE HOST_EXE MODULE CHECKER FFMPEG OIIOTOOL OUTPUT_DIR COMPRESSION
set -eu
wine=$1 host=$2 module=$3 checker=$4 ffmpeg=$5 oiiotool=$6 out=$7 compression=$8
here=$(dirname "$0")
rm -rf "$out"
mkdir -p "$out"
width=67 height=37  # an odd width, and more lines than a chunk of 32

# Exports 2 frames into $out/$1/ (numbered from 1001) with the given compression and settings; then checks them.
export_and_check() {
    into=$out/$1 with=$2 alpha=$3 divide=$4 level=$5
    mkdir -p "$into"
    "$wine" "$host" export --module "$module" --output "$into/clip.exr" --clip distinct --width $width \
        --height $height --frames 2 --format _%04d --first-number 1001 --compression "$with" --alpha "$alpha" \
        --divide "$divide" --dwa-level "$level" --quiet
    files=$(cd "$into" && ls)
    if [ "$files" != "$(printf 'clip_1001.exr\nclip_1002.exr')" ]; then
        echo "unexpected files in $into: $files" >&2
        exit 1
    fi
    sh "$here/check_files.sh" "$checker" --clip distinct --width $width --height $height --compression "$with" \
        --dwa-level "$level" --alpha "$alpha" --divide "$divide" "$into/clip_1001.exr" "$into/clip_1002.exr"
}

# Every value ffmpeg decodes from a file, as 32-bit floats of its planes.
decode() {
    format=gbrapf32le
    [ "$2" = on ] || format=gbrpf32le
    "$ffmpeg" -v error -i "$1" -f rawvideo -pix_fmt $format -
}

# OpenImageIO shows the division's attribute exactly when the colour is divided outside the fixed
# layout (uncompressed, with alpha) and reads the pixels, and ffmpeg decodes the whole frame.
read_by_others() {  # FILE ALPHA DIVIDE
    info=$("$oiiotool" --info -v "$1")
    shown=$(printf '%s\n' "$info" | grep -c '^ *dividedByAlpha: "RGB"$' || true)
    wanted=0
    if [ "$3" = on ] && { [ "$compression" != none ] || [ "$2" != on ]; }; then wanted=1; fi
    if [ "$shown" -ne $wanted ]; then
        echo "OpenImageIO shows dividedByAlpha $shown times in $1 (division $3):" >&2
        printf '%s\n' "$info" >&2
        exit 1
    fi
    "$oiiotool" "$1" --printstats >/dev/null
    channels=4
    [ "$2" = on ] || channels=3
    if [ "$(decode "$1" "$2" | wc -c)" -ne $((width * height * channels * 4)) ]; then
        echo "ffmpeg does not decode the whole of $1" >&2
        exit 1
    fi
}

# Alpha written and colour divided by it: read by the other readers.
export_and_check rgba-divided "$compression" on on 45
for frame in 1001 1002; do read_by_others "$out/rgba-divided/clip_$frame.exr" on on; done
echo "OpenImageIO and ffmpeg read the divided $compression files with alpha"

# Alpha written, nothing divided, the default level; no alpha written, colour divided by the
# host's alpha, another level.
for row in "rgba on off 45" "rgb off on 450"; do
    set -- $row
    name=$1 alpha=$2 divide=$3 level=$4
    export_and_check "$name" "$compression" "$alpha" "$divide" "$level"
    read_by_others "$out/$name/clip_1001.exr" "$alpha" "$divide"
    case $compression in
        rle | zips | zip | piz) ;;
        *) continue ;;
    esac
    export_and_check "$name-none" none "$alpha" "$divide" "$level"
    for frame in 1001 1002; do
        decode "$out/$name/clip_$frame.exr" "$alpha" >"$out/$name.f32"
        decode "$out/$name-none/clip_$frame.exr" "$alpha" >"$out/$name-none.f32"
        channels=4
        [ "$alpha" = on ] || channels=3
        bytes=$((width * height * channels * 4))
        if [ "$(wc -c <"$out/$name.f32")" -ne $bytes ] || ! cmp -s "$out/$name.f32" "$out/$name-none.f32"; then
            echo "ffmpeg reads $out/$name/clip_$frame.exr unlike the uncompressed export of the same settings" >&2
            exit 1
        fi
    done
    echo "ffmpeg reads the $compression files ($name) as the uncompressed ones"
done
