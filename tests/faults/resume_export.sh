#!/bin/sh
# Exports that resume and exports that share, through the real module under Wine. An export of
# 40 frames is killed part-way; the next one, skipping existing frames, fetches only the frames
# the killed one did not finish (the reference host logs its fetches), and every file is then
# byte for byte an uninterrupted export's. Files cut, emptied or written with another compression
# are rendered again, and so are compressed frames made with the other division by alpha, both
# ways, while uncompressed RGBA ones, whose fixed layout cannot tell the division, are kept. Then
# two hosts export one sequence at once, both skipping, each rendering R ms per frame: every frame
# is written, exact, and the frames are shared between them.
# Arguments: WINE HOST_EXE MODULE OUTPUT_DIR
set -eu
wine=$1 host=$2 module=$3 out=$4
frames=40
rm -rf "$out"
mkdir -p "$out/reference" "$out/other" "$out/work" "$out/shared"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

export_into() {  # FOLDER COMPRESSION [OPTION...]
    folder=$1 compression=$2
    shift 2
    "$wine" "$host" export --module "$module" --output "$folder/clip.exr" --clip sample --width 320 --height 180 \
        --frames $frames --compression "$compression" --quiet "$@"
}
frame_name() { printf 'clip_%05d.exr' "$1"; }
# The frames whose file in FOLDER is not the reference's, one per line.
not_whole() {
    frame=0
    while [ $frame -lt $frames ]; do
        cmp -s "$1/$(frame_name $frame)" "$out/reference/$(frame_name $frame)" 2>/dev/null || echo $frame
        frame=$((frame + 1))
    done
}
same_list() {  # WHAT EXPECTED_FILE ACTUAL_FILE
    sort -n "$2" >"$2.sorted"
    sort -n "$3" >"$3.sorted"
    cmp -s "$2.sorted" "$3.sorted" || fail "$1: fetched $(tr '\n' ' ' <"$3.sorted"), expected $(tr '\n' ' ' <"$2.sorted")"
}
leftovers() { find "$1" -name '~tavelin-*' | wc -l; }

export_into "$out/reference" zip >/dev/null
export_into "$out/other" none >/dev/null

# Killed part-way: once about a third of the frames are on disk. Started here, not through
# export_into, so that $! is the Wine process itself.
"$wine" "$host" export --module "$module" --output "$out/work/clip.exr" --clip sample --width 320 --height 180 \
    --frames $frames --compression zip --quiet --render-ms 15 >/dev/null 2>&1 &
pid=$!
while kill -0 $pid 2>/dev/null && [ "$(find "$out/work" -name 'clip_*.exr' | wc -l)" -lt 12 ]; do sleep 0.01; done
kill -KILL $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
not_whole "$out/work" >"$out/expected"
left=$(wc -l <"$out/expected")
[ "$left" -gt 0 ] && [ "$left" -lt $frames ] || fail "the kill left $left frames to do"
export_into "$out/work" zip --skip-existing on --fetch-log "$out/fetched" >/dev/null || fail "the resumed export reported failure"
same_list "resumed export" "$out/expected" "$out/fetched"
[ -z "$(not_whole "$out/work")" ] || fail "after resuming, frames differ: $(not_whole "$out/work" | tr '\n' ' ')"
[ "$(leftovers "$out/work")" -eq 0 ] || fail "temporary files remain after resuming"
echo "resume: the killed export left $left of $frames frames; the next export fetched $(wc -l <"$out/fetched")"

# A cut file, an empty file and a file of another compression under frames' names.
head -c 1000 "$out/reference/$(frame_name 3)" >"$out/work/$(frame_name 3)"
: >"$out/work/$(frame_name 17)"
cp "$out/other/$(frame_name 31)" "$out/work/$(frame_name 31)"
printf '3\n17\n31\n' >"$out/expected"
rm -f "$out/fetched"
export_into "$out/work" zip --skip-existing on --fetch-log "$out/fetched" >/dev/null || fail "the repairing export reported failure"
same_list "repairing export" "$out/expected" "$out/fetched"
[ -z "$(not_whole "$out/work")" ] || fail "after repairing, frames differ: $(not_whole "$out/work" | tr '\n' ' ')"

# Resumed with the division changed, both ways: the first ten frames of an export with the other
# division are on disk. A ZIP file records its division, so every frame is fetched and ends up as
# an uninterrupted export's. An uncompressed file with alpha has the fixed layout, which cannot
# tell its division: those ten whole frames are kept as they are, and only the others are fetched.
mkdir -p "$out/divided" "$out/other-divided"
export_into "$out/divided" zip --divide on >/dev/null
export_into "$out/other-divided" none --divide on >/dev/null
for row in "zip reference divided 0" "none other other-divided 10"; do
    set -- $row
    format=$1 plain=$2 divided=$3 kept=$4
    for resumed in on off; do
        if [ $resumed = on ]; then made=$plain expected=$divided; else made=$divided expected=$plain; fi
        rm -rf "$out/mixed" "$out/fetched"
        mkdir -p "$out/mixed"
        frame=0
        while [ $frame -lt 10 ]; do
            cp "$out/$made/$(frame_name $frame)" "$out/mixed/"
            frame=$((frame + 1))
        done
        seq $kept $((frames - 1)) >"$out/expected"
        export_into "$out/mixed" $format --divide $resumed --skip-existing on --fetch-log "$out/fetched" >/dev/null ||
            fail "the $format export resumed with the division $resumed reported failure"
        same_list "$format export resumed with the division $resumed" "$out/expected" "$out/fetched"
        frame=0
        while [ $frame -lt $frames ]; do
            source=$expected
            [ $frame -lt $kept ] && source=$made
            cmp -s "$out/mixed/$(frame_name $frame)" "$out/$source/$(frame_name $frame)" ||
                fail "$format resumed with the division $resumed: frame $frame is not the $source export's"
            frame=$((frame + 1))
        done
    done
done
echo "division changed on resume: ZIP frames of the other division rendered again, uncompressed RGBA ones kept, both ways"

# Two hosts, one sequence.
export_into "$out/shared" zip --skip-existing on --render-ms 30 --fetch-log "$out/first" >/dev/null &
first=$!
export_into "$out/shared" zip --skip-existing on --render-ms 30 --fetch-log "$out/second" >/dev/null &
second=$!
wait $first || fail "the first sharing export reported failure"
wait $second || fail "the second sharing export reported failure"
[ -z "$(not_whole "$out/shared")" ] || fail "shared exports left frames that differ: $(not_whole "$out/shared" | tr '\n' ' ')"
[ "$(leftovers "$out/shared")" -eq 0 ] || fail "temporary files remain after sharing"
one=$(wc -l <"$out/first")
two=$(wc -l <"$out/second")
[ $((one + two)) -lt $((frames + frames / 2)) ] || fail "the frames were not shared: $one and $two fetched"
echo "two hosts: the first fetched $one frames, the second $two, of $frames"

[ $failures -eq 0 ]
