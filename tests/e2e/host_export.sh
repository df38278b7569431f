#!/bin/sh
# The console host exports frames of the sample clip at full size through the module under
# Wine, rendering each for a few milliseconds as a host does, uncompressed, with ZIPS and with
# PIZ; every file must then pass the native OpenEXR check with the generator's pixels.
# Arguments: WINE HOST_EXE MODULE CHECKER OUTPUT_DIR
set -eu
wine=$1 host=$2 module=$3 checker=$4 out=$5
here=$(dirname "$0")
rm -rf "$out"
mkdir -p "$out"
"$wine" "$host" export --module "$module" --output "$out/clip.exr" --clip sample --frames 3 --render-ms 5 --quiet
files=$(cd "$out" && ls)
expected="clip_00000.exr
clip_00001.exr
clip_00002.exr"
if [ "$files" != "$expected" ]; then
    echo "unexpected files in $out:" >&2
    echo "$files" >&2
    exit 1
fi
# The host's exit status carries output's result: a null frame makes it 1, the rest still written.
status=0
"$wine" "$host" export --module "$module" --output "$out/gap.exr" --frames 3 --null-at 1 --width 64 --height 36 --quiet || status=$?
[ "$status" -eq 1 ] || { echo "host exited $status after a null frame, expected 1" >&2; exit 1; }
[ ! -e "$out/gap_00001.exr" ] || { echo "a null frame left a file" >&2; exit 1; }
sh "$here/check_files.sh" "$checker" "$out/clip_00000.exr" "$out/clip_00001.exr" "$out/clip_00002.exr"
# The same at full size with the two compressions made for sequences (chunks compressed on the
# module's pool while the host renders), each file checked with its compression.
for compression in zips piz; do
    mkdir -p "$out/$compression"
    "$wine" "$host" export --module "$module" --output "$out/$compression/clip.exr" --compression $compression \
        --clip sample --frames 3 --render-ms 5 --quiet
    sh "$here/check_files.sh" "$checker" --compression $compression "$out/$compression/clip_00000.exr" \
        "$out/$compression/clip_00001.exr" "$out/$compression/clip_00002.exr"
done
sh "$here/check_files.sh" "$checker" --width 64 --height 36 "$out/gap_00000.exr"
sh "$here/check_files.sh" "$checker" --width 64 --height 36 --first-frame 2 "$out/gap_00002.exr"
