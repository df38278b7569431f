#!/bin/sh
# What a failed export tells the user, through the real module under Wine and Xvfb: the module's
# message box appears once, at the end, with the reason; the reference host reads it, answers it
# and prints it on stderr. A successful export and a cancelled one show none.
# Arguments: WINE HOST_EXE MODULE OUTPUT_DIR
set -eu
wine=$1 host=$2 module=$3 out=$4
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
notices() { grep -c 'フレームを書き出せませんでした' "$out/$1.stderr" || true; }

# A folder that does not exist: told before anything is rendered. The box as the user sees it is
# kept as a picture beside the test's files when TAVELIN_KEEP_NOTICE is set.
TAVELIN_NOTICE_PICTURE=$(winepath -w "$out/notice.bmp" 2>/dev/null || echo "")
export TAVELIN_NOTICE_PICTURE
[ "$(export_to "$out/missing/clip.exr" missing)" -eq 1 ] || fail "an export into a missing folder did not return false"
[ ! -s "$out/missing.fetched" ] || fail "frames were fetched for a missing folder: $(cat "$out/missing.fetched")"
[ "$(notices missing)" -eq 1 ] || fail "the missing folder was told $(notices missing) times"
expected='4 フレームのうち 4 フレームを書き出せませんでした。

・保存先のフォルダーが見つかりません（4 フレーム、最初はフレーム 0、先頭が 0）
　フォルダー名を確かめるか、フォルダーを作ってから出力し直してください。'
[ "$(tr -d '\r' <"$out/missing.stderr")" = "$expected" ] || fail "the message reads: $(cat "$out/missing.stderr")"
[ "$(head -c 2 "$out/notice.bmp" 2>/dev/null)" = BM ] || fail "the box was not seen on the screen"
[ -z "${TAVELIN_KEEP_NOTICE:-}" ] || cp "$out/notice.bmp" "$TAVELIN_KEEP_NOTICE"
unset TAVELIN_NOTICE_PICTURE

# No picture for frame 2: the other frames are written, the one reason told.
[ "$(export_to "$out/folder/clip.exr" null --null-at 2)" -eq 1 ] || fail "an export missing a frame did not return false"
grep -q '編集ソフトからフレームの画像が渡されませんでした（1 フレーム、最初はフレーム 2、先頭が 0）' "$out/null.stderr" ||
    fail "the missing picture was told as: $(cat "$out/null.stderr")"

# Success, and a cancel after a failed frame: nothing is told.
[ "$(export_to "$out/folder/clip.exr" success)" -eq 0 ] || fail "the export failed: $(cat "$out/success.stderr")"
[ "$(notices success)" -eq 0 ] || fail "a successful export told something"
export_to "$out/folder/clip.exr" cancelled --null-at 0 --abort-at 2 >/dev/null
[ "$(notices cancelled)" -eq 0 ] || fail "a cancelled export told something: $(cat "$out/cancelled.stderr")"

[ $failures -eq 0 ] && rm -rf "$out"
[ $failures -eq 0 ]
