#!/bin/sh
# A real full disk under Wine: exports through the real module into a small tmpfs sized so that
# the third frame's file runs out of room at a chosen byte (the disk counts 4096-byte pages), or
# so that no third file can be created at all. A frame that does not fit must leave no file, the
# export must go on with the next frame, `output` must return false, and the frames that fit
# must pass the OpenEXR check; the message the module shows at the end names the full disk and
# counts the frames that did not fit (its texts from their one home, through the native build's
# tavelin_user_text). Exits 77 (skipped) where mounting a tmpfs is not permitted.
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

# export CASE WIDTH HEIGHT MOUNT_OPTIONS EXPECTED_STATUS EXPECTED_FILES...
export_onto() {
    case=$1 width=$2 height=$3 options=$4 status_expected=$5
    shift 5
    mount -t tmpfs -o "$options" tmpfs "$disk"
    status=0
    log=$("$wine" "$host" export --module "$module" --output "$disk/clip.exr" --clip sample \
        --width "$width" --height "$height" --frames $frames --quiet 2>"$disk.told") || status=$?
    files=$(cd "$disk" && ls | tr '\n' ' ' | sed 's/ $//')
    expected="$*"
    [ "$status" -eq "$status_expected" ] || fail "host exited $status, expected $status_expected"
    if [ "$status" -eq 1 ]; then
        # The count's text up to where the first file's name, when known, follows it.
        counted=$(printf '%s\n%s\n' "$("$user_text" message.count_only 2)" "$("$user_text" message.count_and_first_file 2 x)" |
            sed -e 'N;s/^\(.*\).*\n\1.*$/\1/')
        grep -qF "・$("$user_text" reason.disk_full)$counted" "$disk.told" ||
            fail "the user was told: $(cat "$disk.told")"
    fi
    printf "%s\n" "$log" | grep -q "after $frames frames fetched" || fail "the export did not go on to the last frame: $log"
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

# 64 × 36: 19,339 bytes. No page left: the write of the header fails.
export_onto "fails in the header" 64 36 "$(room_for_two_and 64 36 0)" 1 clip_00000.exr clip_00001.exr
# 8 × 600: the offset table spans bytes 331 to 5130; one page left.
export_onto "fails in the offset table" 8 600 "$(room_for_two_and 8 600 1)" 1 clip_00000.exr clip_00001.exr
# 1000 × 4: blocks of 8,008 bytes from byte 363; two pages left end inside the first block.
export_onto "fails in the middle of a block" 1000 4 "$(room_for_two_and 1000 4 2)" 1 clip_00000.exr clip_00001.exr
# 1000 × 4: 32,395 bytes; seven pages left end in the last page, inside the last block.
export_onto "fails in the last page" 1000 4 "$(room_for_two_and 1000 4 7)" 1 clip_00000.exr clip_00001.exr
# Inodes for the root and two files: the third file cannot be created.
export_onto "cannot create the third file" 64 36 "size=1m,nr_inodes=3" 1 clip_00000.exr clip_00001.exr
# Room enough: every frame is written and output returns true.
export_onto "room for every frame" 64 36 "$(room_for_two_and 64 36 10)" 0 \
    clip_00000.exr clip_00001.exr clip_00002.exr clip_00003.exr

[ "$failures" -eq 0 ] || exit 1
