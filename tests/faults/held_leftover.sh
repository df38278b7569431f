#!/bin/sh
# A leftover temporary file held open by a program other than an export, with every sharing
# mode, under Wine through the real module, skipping existing frames: the export renders the
# frame once the hold ends, or returns false and says why; it never returns true with the frame
# missing. Each mode twice, all at once: held 3 s (ended while the export waits) and 45 s (longer
# than an export waits on a program that lets others read the file: 15 s).
# The reason is told with the frame's file and folder, in the texts of their one home (the native
# build's tavelin_user_text).
# Arguments: WINE HOST_EXE MODULE HOLD_EXE OUTPUT_DIR USER_TEXT_TOOL
set -eu
wine=$1 host=$2 module=$3 holder=$4 out=$5 user_text=$6
[ -x "$user_text" ] || { echo "missing $user_text: build the native configuration first (tools/test does)" >&2; exit 1; }
frames=6
rm -rf "$out"
mkdir -p "$out/reference"
failures=0
fail() {
    printf 'FAILED: %s\n' "$*" >&2
    failures=$((failures + 1))
}
export_into() {  # FOLDER [OPTION...]
    folder=$1
    shift
    "$wine" "$host" export --module "$module" --output "$folder/clip.exr" --clip sample --width 320 --height 180 \
        --frames $frames --compression zip --quiet "$@"
}
frame_name() { printf 'clip_%05d.exr' "$1"; }
export_into "$out/reference" >/dev/null

modes="none r w d rw rd wd rwd"
for seconds in 3 45; do
    for mode in $modes; do
        folder="$out/$mode-$seconds"
        mkdir -p "$folder"
        # The holder makes and holds frame 2's temporary file before the export starts.
        "$wine" "$holder" "$folder/$(frame_name 2)" "$mode" $seconds >"$folder.held" 2>&1 &
        echo $! >"$folder.holder"
    done
done
for seconds in 3 45; do
    for mode in $modes; do
        folder="$out/$mode-$seconds"
        tries=0
        while ! grep -q held "$folder.held" 2>/dev/null && [ $tries -lt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
        grep -q held "$folder.held" || fail "$mode, $seconds s: the holder did not start: $(cat "$folder.held")"
        (
            status=0
            export_into "$folder" --skip-existing on >"$folder.stdout" 2>"$folder.stderr" || status=$?
            echo $status >"$folder.status"
        ) &
    done
done
wait
rendered=0 refused=0
for seconds in 3 45; do
    for mode in $modes; do
        folder="$out/$mode-$seconds"
        status=$(cat "$folder.status")
        missing=""
        frame=0
        while [ $frame -lt $frames ]; do
            cmp -s "$folder/$(frame_name $frame)" "$out/reference/$(frame_name $frame)" || missing="$missing $frame"
            frame=$((frame + 1))
        done
        # A Wine process ended from outside (wineserver -k) exits 0 too: true is what it printed.
        if [ "$status" -eq 0 ] && ! grep -q "output returned true" "$folder.stdout"; then
            fail "sharing $mode, held $seconds s: the host ended without output returning"
        elif [ "$status" -eq 0 ]; then
            [ -z "$missing" ] || fail "sharing $mode, held $seconds s: output returned true with frames$missing missing"
            rendered=$((rendered + 1))
        elif [ "$status" -eq 1 ]; then
            [ "$missing" = " 2" ] || fail "sharing $mode, held $seconds s: false, frames not whole:$missing"
            grep -qxF "・$("$user_text" reason.held_by_other_program)$("$user_text" message.count_and_first_file 1 "$(frame_name 2)")" "$folder.stderr" &&
                grep -qxF "　$("$user_text" message.folder "$(winepath -w "$folder" 2>/dev/null)\\")" "$folder.stderr" ||
                fail "sharing $mode, held $seconds s: false without its reason: $(cat "$folder.stderr")"
            refused=$((refused + 1))
        else
            fail "sharing $mode, held $seconds s: the host exited $status: $(cat "$folder.stderr")"
        fi
        echo "sharing $mode, held $seconds s: output $( [ "$status" -eq 0 ] && echo true || echo false )"
    done
    # A hold that ends within the wait is always waited for.
    [ $seconds -eq 45 ] || [ $refused -eq 0 ] || fail "a hold of $seconds s was not waited for"
done
# Readers that let others read are not exports: the export stops waiting for them.
[ $refused -gt 0 ] || fail "no export stopped waiting on a hold of 45 s"
echo "held leftovers: rendered and true $rendered, false with the reason $refused"
[ $failures -eq 0 ] && rm -rf "$out"
[ $failures -eq 0 ]
