#!/bin/sh
# The host's worst inputs through the real module under Wine, driven by the reference host:
# sizes the file format cannot carry, negative heights, the widest frame the format carries,
# paths at the path buffer's capacity, and a frame name taken by a directory.
# Arguments: WINE HOST_EXE MODULE CHECKER WORK_DIR
set -eu
wine=$1 host=$2 module=$3 checker=$4 work=$5
[ -x "$checker" ] || { echo "missing $checker: build the native configuration first (tools/test does)" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
    echo "FAILED: $case: $*" >&2
    failures=$((failures + 1))
}

# export CASE DIRECTORY OUTPUT WIDTH HEIGHT EXPECTED_STATUS EXPECTED_FETCHES EXPECTED_FILES...
# (files as "name:bytes"; the directory is made first and must hold exactly those files after)
export_through() {
    case=$1 directory=$2 output=$3 width=$4 height=$5 status_expected=$6 fetches=$7
    shift 7
    mkdir -p "$directory"
    for attempt in 1 2; do
        status=0
        log=$("$wine" "$host" export --module "$module" --output "$output" --clip sample \
            --width "$width" --height "$height" --frames 2 --quiet) || status=$?
        # The host prints its result whatever the module does: a run that printed nothing never
        # got that far (Wine, under load, once failed so to start a program with a 4,096-unit
        # argument). It is run once more, and said so.
        [ -z "$log" ] && [ "$attempt" -eq 1 ] || break
        echo "$case: the host printed nothing and exited $status; running it again"
    done
    [ "$status" -eq "$status_expected" ] || fail "host exited $status, expected $status_expected"
    printf '%s\n' "$log" | grep -q "after $fetches frames fetched" || fail "expected $fetches frames fetched: $log"
    files=$(cd "$directory" && find . -type f | sed 's|^\./||' | sort | while read -r name; do
        printf '%s:%s ' "$name" "$(wc -c <"$name")"; done | sed 's/ $//')
    [ "$files" = "$*" ] || fail "files '$files', expected '$*'"
    echo "$case: host exited $status; left: ${files:-nothing}"
}

# Sizes. The reference host serves a one-pixel buffer when width or height is 0 or less, so a
# module that read any sample of these frames would read past it. A size the file cannot carry
# is known before a fetch: the host renders nothing.
export_through "negative width" "$work/a" "$work/a/f.exr" -1 2 1 0
export_through "negative height: header only" "$work/b" "$work/b/f.exr" 3 -5 0 2 f_00000.exr:331 f_00001.exr:331
export_through "the widest frame the format carries, no rows" "$work/c" "$work/c/f.exr" 268435454 0 0 2 \
    f_00000.exr:331 f_00001.exr:331
export_through "one pixel wider than the format carries" "$work/d" "$work/d/f.exr" 268435455 0 1 0
export_through "the widest int32" "$work/e" "$work/e/f.exr" 2147483647 0 1 0

# Paths as the module sees them: the host hands over the full Windows form, Z: and backslashes
# in place of the Unix root, so a Unix path of N units arrives as N + 2. The shell counts bytes,
# and a build folder named in Japanese has three for each unit: wc counts characters.
units() { printf '%s' "$1" | LC_ALL=C.UTF-8 wc -m; }
long_output() {  # long_output DIRECTORY UNITS: a path of UNITS units in its Windows form
    name_units=$(($2 - 2 - $(units "$1") - 1 - 4))
    printf '%s/%s.exr' "$1" "$(head -c "$name_units" /dev/zero | tr '\0' n)"
}
long_directory=$work/p
while [ ${#long_directory} -lt 3800 ]; do long_directory=$long_directory/$(head -c 200 /dev/zero | tr '\0' d); done
mkdir -p "$long_directory"
# 4095 units fit the path buffer, but the name with "_00000" no longer does: both frames skipped
# unfetched.
export_through "a path of 4095 units" "$work/p" "$(long_output "$long_directory" 4095)" 2 2 1 0
# 4096 and 30,000 units do not fit: refused before any callback.
export_through "a path of 4096 units" "$work/p" "$(long_output "$long_directory" 4096)" 2 2 1 0
export_through "a path of 30,000 units" "$work/p" "$(long_output "$long_directory" 30000)" 2 2 1 0

# A directory under the name of frame 0: that frame is skipped, the next one written and whole,
# and the directory and what it holds stay as they were.
mkdir -p "$work/g/clip_00000.exr"
echo kept >"$work/g/clip_00000.exr/kept"
export_through "a frame name taken by a directory" "$work/g" "$work/g/clip.exr" 16 9 1 2 \
    clip_00000.exr/kept:5 clip_00001.exr:1627
"$checker" --clip sample --width 16 --height 9 --first-frame 1 "$work/g/clip_00001.exr" >/dev/null ||
    fail "frame 1 does not pass the OpenEXR check"

[ "$failures" -eq 0 ] || exit 1
