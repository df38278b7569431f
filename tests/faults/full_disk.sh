#!/bin/sh
# A real full disk under Wine: exports through the real module into a small tmpfs sized so that
# the third frame's file has no room (the disk counts 4096-byte pages), or so that no third file
# can be created at all, or with no room for any frame from the start. A frame the disk has no
# room for is never fetched from the host; one that does not fit leaves no file; the export goes
# on with the next frame, `output` returns false, and the frames that fit pass the OpenEXR check;
# the message the module shows at the end names the full disk, the first file that did not fit
# and its folder (its texts from their one home, through the native build's tavelin_user_text).
# Exits 77 (skipped) where mounting a tmpfs is not permitted.
# Arguments: WINE HOST_EXE MODULE CHECKER USER_TEXT_TOOL
set -eu
wine=$1 host=$2 module=$3 checker=$4 user_text=$5
page=4096
frames=4

disk=$(mktemp -d "${TMPDIR:-/tmp}/tavelin-full-disk.XXXXXX")
trap 'umount "$disk" 2>/dev/null || true; rmdir "$disk" 2>/dev/null || true; rm -f "$disk.told"' EXIT
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=$page tmpfs "$disk" 2>/dev/null; then
    echo "SKIPPED: a full disk needs a small tmpfs, and mounting one (mount -t tmpfs, as root) is not permitted here"
    exit 77
fi
umount "$disk"
[ -x "$checker" ] || { echo "missing $checker: build the native configuration first (tools/test does)" >&2; exit 1; }

failures=0
fail() {
    echo "FAILED: $case: $*" >&2
    failures=$((failures + 1))
}

# export CASE WIDTH HEIGHT MOUNT_OPTIONS EXPECTED_STATUS FRAMES_FETCHED FIRST_FAILED EXPECTED_FILES...
export_onto() {
    case=$1 width=$2 height=$3 options=$4 status_expected=$5 fetched=$6 first_failed=$7
    shift 7
    mount -t tmpfs -o "$options" tmpfs "$disk"
    status=0
    log=$("$wine" "$host" export --module "$module" --output "$disk/clip.exr" --clip sample \
        --width "$width" --height "$height" --frames $frames --quiet 2>"$disk.told") || status=$?
    files=$(cd "$disk" && ls | tr '\n' ' ' | sed 's/ $//')
    expected="$*"
    [ "$status" -eq "$status_expected" ] || fail "host exited $status, expected $status_expected"
    if [ "$status" -eq 1 ]; then
        # The first frame that did not fit, by its name, and its folder.
        grep -qxF "・$("$user_text" reason.disk_full)$("$user_text" message.count_and_first_file $((frames - $#)) "$first_failed")" "$disk.told" &&
            grep -qxF "　$("$user_text" message.folder "$(winepath -w "$disk")\\")" "$disk.told" ||
            fail "the user was told: $(cat "$disk.told")"
    fi
    printf "%s\n" "$log" | grep -q "after $fetched frames fetched" || fail "not $fetched frames fetched: $log"
    [ "$files" = "$expected" ] || fail "files '$files', expected '$expected'"
    if [ $# -gt 0 ]; then
        (cd "$disk" && "$checker" --clip sample --width "$width" --height "$height" "$@" >/dev/null) ||
            fail "a file that fit does not pass the OpenEXR check"
    fi
    umount "$disk"
    echo "$case: host exited $status; left: ${files:-nothing}"
}

bytes() { echo $((331 + 8 * $2 + $2 * (8 + 8 * $1))); }  # the file of a width × height frame
pages() { echo $((($1 + page - 1) / page)); }

# Room for two whole frames plus FREE pages: frame 2 (and after its file is removed, frame 3)
# fails at byte FREE × 4096 of its file.
room_for_two_and() { echo "size=$(((2 * $(pages "$(bytes "$1" "$2")") + $3) * page))"; }

# 64 × 36: 19,339 bytes. No page left: the third and fourth frames are never fetched.
export_onto "no room for the third frame" 64 36 "$(room_for_two_and 64 36 0)" 1 2 clip_00002.exr \
    clip_00000.exr clip_00001.exr
# 8 × 600: 48,331 bytes, one page left.
export_onto "one page left" 8 600 "$(room_for_two_and 8 600 1)" 1 2 clip_00002.exr clip_00000.exr clip_00001.exr
# 1000 × 4: 32,395 bytes; seven pages left, one short of the file.
export_onto "one page short" 1000 4 "$(room_for_two_and 1000 4 7)" 1 2 clip_00002.exr clip_00000.exr clip_00001.exr
# Inodes for the root and two files: the third file cannot be created, so it is never fetched.
export_onto "cannot create the third file" 64 36 "size=1m,nr_inodes=3" 1 2 clip_00002.exr clip_00000.exr clip_00001.exr
# One page: no frame fits from the start, and none is fetched.
export_onto "full from the start" 64 36 "size=$page" 1 0 clip_00000.exr
# Room enough: every frame is written and output returns true.
export_onto "room for every frame" 64 36 "$(room_for_two_and 64 36 10)" 0 4 - \
    clip_00000.exr clip_00001.exr clip_00002.exr clip_00003.exr

[ "$failures" -eq 0 ] || exit 1
