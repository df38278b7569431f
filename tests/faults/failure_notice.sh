#!/bin/sh
# What a failed export tells the user, through the real module under Wine and Xvfb: the module's
# message box appears once, at the end, with the reason, the first failed file as the folder
# lists it, the folder for a reason about the folder, and what to do; the reference host reads
# it, answers it and prints it on stderr. A successful export and a cancelled one show none. The
# texts come from their one home through the native build's tavelin_user_text.
# Arguments: WINE HOST_EXE MODULE OUTPUT_DIR USER_TEXT_TOOL
set -eu
wine=$1 host=$2 module=$3 out=$4 user_text=$5
[ -x "$user_text" ] || { echo "missing $user_text: build the native configuration first (tools/test does)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out/folder"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
export_to() {  # PATH NAME [OPTION...]
    path=$1 name=$2
    shift 2
    status=0
    "$wine" "$host" export --module "$module" --output "$path" --clip sample --width 64 --height 36 --frames 4 --quiet \
        --fetch-log "$out/$name.fetched" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr" || status=$?
    echo $status
}
opening=$("$user_text" message.frames_failed 4 4 | sed 's/.*[0-9] *//')  # the opening line after its numbers
notices() { grep -c -F "$opening" "$out/$1.stderr" || true; }
# The message as the user reads it, for NAME.
told() { tr -d '\r' <"$out/$1.stderr"; }

# Folders that do not exist, one named in Japanese: told before anything is rendered, with the
# first frame's file and
# folder as the user chose it. The box as the user sees it is kept as a picture beside the test's
# files when TAVELIN_KEEP_NOTICE is set.
TAVELIN_NOTICE_PICTURE=$(winepath -w "$out/notice.bmp" 2>/dev/null || echo "")
export TAVELIN_NOTICE_PICTURE
for folder in missing "無い 出力先"; do
    name="missing-$(printf %s "$folder" | od -An -tx1 | tr -d ' \n' | cut -c1-12)"
    [ "$(export_to "$out/$folder/clip.exr" "$name")" -eq 1 ] || fail "an export into $folder did not return false"
    [ ! -s "$out/$name.fetched" ] || fail "frames were fetched for $folder: $(cat "$out/$name.fetched")"
    [ "$(notices "$name")" -eq 1 ] || fail "$folder was told $(notices "$name") times"
    shown_folder="$(winepath -w "$out/$folder" 2>/dev/null)\\"
    expected="$("$user_text" message.frames_failed 4 4)

・$("$user_text" reason.folder_missing)$("$user_text" message.count_and_first_file 4 clip_00000.exr)
　$("$user_text" message.folder "$shown_folder")
　$("$user_text" advice.folder_missing)"
    [ "$(told "$name")" = "$expected" ] || fail "the message for $folder reads: $(told "$name"), expected: $expected"
    unset TAVELIN_NOTICE_PICTURE
done
[ "$(head -c 2 "$out/notice.bmp" 2>/dev/null)" = BM ] || fail "the box was not seen on the screen"
[ -z "${TAVELIN_KEEP_NOTICE:-}" ] || cp "$out/notice.bmp" "$TAVELIN_KEEP_NOTICE"

# Numbered from 1001, no picture for frame 1: the other frames are written, the one reason
# told with the first file that failed as the folder lists it.
[ "$(export_to "$out/folder/clip.exr" null --first-number 1001 --null-at 1)" -eq 1 ] ||
    fail "an export missing a frame did not return false"
expected="・$("$user_text" reason.no_frame_from_host)$("$user_text" message.count_and_first_file 1 clip_01002.exr)
　$("$user_text" advice.no_frame_from_host)"
told null | grep -qxF "$(echo "$expected" | head -n 1)" && told null | grep -qxF "$(echo "$expected" | tail -n 1)" ||
    fail "the missing picture was told as: $(told null)"
[ "$(ls "$out/folder" | tr '\n' ' ')" = "clip_01001.exr clip_01003.exr clip_01004.exr " ] ||
    fail "files written around the missing picture: $(ls "$out/folder")"

# Success, and a cancel after a failed frame: nothing is told.
[ "$(export_to "$out/folder/clip.exr" success)" -eq 0 ] || fail "the export failed: $(cat "$out/success.stderr")"
[ "$(notices success)" -eq 0 ] || fail "a successful export told something"
export_to "$out/folder/clip.exr" cancelled --null-at 0 --abort-at 2 >/dev/null
[ "$(notices cancelled)" -eq 0 ] || fail "a cancelled export told something: $(cat "$out/cancelled.stderr")"

[ $failures -eq 0 ] && rm -rf "$out"
[ $failures -eq 0 ]
