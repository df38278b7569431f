#!/bin/sh
# Exports and the entries they meet in a folder, through the real module under Wine:
# 1. A symbolic link and a second name of another file planted under frames' temporary names:
#    the other files keep every byte; a frame is refused with the reason, or (where Wine reports a
#    symbolic link's own name) the link goes as a link; never written through.
# 2. Two exports sharing a sequence, skipping existing frames, one rendering a frame for longer
#    than an export waits on a program's hold (15 s): the other waits for it as an export's, and
#    both return true with every frame whole.
# 3. Two exports with different compressions sharing a sequence, at several timings: never both
#    true, and the one that returns true last leaves every frame in its compression.
# 4. The folder removed while an export renders, skipping existing frames or not: no frame that
#    cannot be written is fetched, and the export returns false with the reason.
# Arguments: WINE HOST_EXE MODULE HOLD_EXE OUTPUT_DIR USER_TEXT_TOOL
set -eu
wine=$1 host=$2 module=$3 holder=$4 out=$5 user_text=$6
rm -rf "$out"
mkdir -p "$out"
failures=0
fail() {
    printf 'FAILED: %s\n' "$*" >&2
    failures=$((failures + 1))
}
frame_name() { printf 'clip_%05d.exr' "$1"; }
export_into() {  # FOLDER FRAMES [OPTION...]
    folder=$1 count=$2
    shift 2
    "$wine" "$host" export --module "$module" --output "$folder/clip.exr" --clip sample --width 96 --height 54 \
        --frames "$count" --quiet "$@"
}
# The frames of FOLDER from 0 to COUNT - 1 that differ from REFERENCE's, as " N" each.
not_whole() {  # FOLDER REFERENCE COUNT
    frame=0
    while [ $frame -lt "$3" ]; do
        cmp -s "$1/$(frame_name $frame)" "$2/$(frame_name $frame)" 2>/dev/null || printf ' %d' $frame
        frame=$((frame + 1))
    done
}

# 1. Links under temporary names.
mkdir -p "$out/reference-none" "$out/links"
export_into "$out/reference-none" 3 >/dev/null
printf 'not to be touched 1' >"$out/links/precious1.txt"
printf 'not to be touched 2' >"$out/links/precious2.txt"
temporary0=$(winepath -u "$("$wine" "$holder" "$(winepath -w "$out/links")\\$(frame_name 0)" name 0 | tr -d '\r')")
temporary1=$(winepath -u "$("$wine" "$holder" "$(winepath -w "$out/links")\\$(frame_name 1)" name 0 | tr -d '\r')")
ln -s precious1.txt "$temporary0"
ln "$out/links/precious2.txt" "$temporary1"
status=0
export_into "$out/links" 3 >"$out/links.stdout" 2>"$out/links.stderr" || status=$?
[ "$(cat "$out/links/precious1.txt")" = "not to be touched 1" ] || fail "links: the file behind a symbolic link was written"
[ "$(cat "$out/links/precious2.txt")" = "not to be touched 2" ] || fail "links: the file behind a second name was written"
if [ "$status" -eq 0 ]; then
    # Where the system reports the link's own name, it went as a link and a new file took its place.
    [ -z "$(not_whole "$out/links" "$out/reference-none" 3 | sed 's/^ 1//')" ] || fail "links: true with frames not whole"
    [ ! -L "$temporary0" ] || fail "links: true with the symbolic link still there"
    echo "links: the symbolic link went as a link, the other files untouched, output $( [ "$status" -eq 0 ] && echo true || echo false )"
elif [ "$status" -eq 1 ]; then
    grep -qF "$("$user_text" reason.link_refused)" "$out/links.stderr" || fail "links: false without the reason: $(cat "$out/links.stderr")"
    echo "links: refused with the reason, the other files untouched, output false"
else
    fail "links: the host exited $status"
fi

# 2. One export renders a frame for 16.5 s; the other, started meanwhile, waits for it.
mkdir -p "$out/reference-zip" "$out/long"
export_into "$out/reference-zip" 2 --compression zip >/dev/null
( status=0; export_into "$out/long" 2 --compression zip --skip-existing on --render-ms 16500 \
    --fetch-log "$out/long.fetched-a" >"$out/long.a" 2>&1 || status=$?; echo $status >"$out/long.status-a" ) &
tries=0
while [ ! -s "$out/long.fetched-a" ] && [ $tries -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
status_b=0
export_into "$out/long" 2 --compression zip --skip-existing on --fetch-log "$out/long.fetched-b" >"$out/long.b" 2>&1 ||
    status_b=$?
wait
[ "$(cat "$out/long.status-a")" -eq 0 ] || fail "long render: the rendering export returned false: $(cat "$out/long.a")"
[ "$status_b" -eq 0 ] || fail "long render: the waiting export returned false: $(cat "$out/long.b")"
[ -z "$(not_whole "$out/long" "$out/reference-zip" 2)" ] || fail "long render: frames not whole:$(not_whole "$out/long" "$out/reference-zip" 2)"
echo "long render: fetched by the rendering export: $(tr '\n' ' ' <"$out/long.fetched-a"); by the other: $(tr '\n' ' ' <"$out/long.fetched-b" 2>/dev/null)"

# 3. ZIP and PIZ exports of one sequence; the PIZ one starts once the ZIP one has fetched N frames.
frames=6
for started_after in 1 2 4; do
    folder="$out/mixed-$started_after"
    mkdir -p "$folder"
    rm -f "$folder.order"
    ( status=0; export_into "$folder" $frames --compression zip --skip-existing on --render-ms 600 \
        --fetch-log "$folder.fetched-zip" >"$folder.zip" 2>&1 || status=$?; echo $status >"$folder.status-zip"
      echo zip >>"$folder.order" ) &
    tries=0
    while [ "$(cat "$folder.fetched-zip" 2>/dev/null | wc -l)" -lt $started_after ] && [ $tries -lt 300 ]; do
        sleep 0.1; tries=$((tries + 1))
    done
    status_piz=0
    export_into "$folder" $frames --compression piz --skip-existing on --render-ms 50 >"$folder.piz" 2>&1 || status_piz=$?
    echo piz >>"$folder.order"
    wait
    status_zip=$(cat "$folder.status-zip")
    last=$(tail -n 1 "$folder.order")
    [ "$status_zip" -ne 0 ] || [ "$status_piz" -ne 0 ] || fail "mixed, started after $started_after: both returned true"
    last_status=$([ "$last" = zip ] && echo "$status_zip" || echo "$status_piz")
    if [ "$last_status" -eq 0 ]; then
        frame=0
        while [ $frame -lt $frames ]; do
            exrheader "$folder/$(frame_name $frame)" 2>/dev/null | grep -qi "compression.*$last" ||
                fail "mixed, started after $started_after: $last returned true last, frame $frame is not $last"
            frame=$((frame + 1))
        done
    fi
    echo "mixed, started after $started_after frames: zip $( [ "$status_zip" -eq 0 ] && echo true || echo false )," \
        "piz $( [ "$status_piz" -eq 0 ] && echo true || echo false ), $last returned last"
done

# 4. The folder removed from outside while the third frame renders: the frames after the one
#    claimed ahead are never fetched, and the export returns false saying the folder is missing.
for skipping in off on; do
    folder="$out/removed-$skipping"
    mkdir -p "$folder"
    ( status=0; export_into "$folder" 8 --skip-existing $skipping --render-ms 400 --fetch-log "$out/removed-$skipping.fetched" \
        >"$folder.stdout" 2>"$folder.stderr" || status=$?; echo $status >"$folder.status" ) &
    tries=0
    while [ "$(cat "$out/removed-$skipping.fetched" 2>/dev/null | wc -l)" -lt 3 ] && [ $tries -lt 300 ]; do
        sleep 0.05; tries=$((tries + 1))
    done
    rm -rf "$folder"
    wait
    fetched=$(wc -l <"$out/removed-$skipping.fetched")
    [ "$(cat "$folder.status")" -eq 1 ] || fail "folder removed, skipping $skipping: the host exited $(cat "$folder.status")"
    [ "$fetched" -le 4 ] || fail "folder removed, skipping $skipping: $fetched of 8 frames fetched"
    grep -qF "$("$user_text" reason.folder_missing)" "$folder.stderr" ||
        fail "folder removed, skipping $skipping: not told the folder is missing: $(cat "$folder.stderr")"
    echo "folder removed at the third frame, skipping $skipping: $fetched of 8 frames fetched, output false"
done

[ $failures -eq 0 ] && rm -rf "$out"
[ $failures -eq 0 ]
