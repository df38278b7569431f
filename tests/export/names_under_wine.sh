#!/bin/sh
# Frame names as Windows reads them, through the real module and the console host under Wine.
# 1. Output D:\…\COM.exr with the format %d names frames 1–9 COM1.exr … COM9.exr, which Windows
#    (and Wine) open as the serial ports. With COM1 mapped to a plain file in the Wine prefix, the
#    file must stay empty, those frames must be skipped unfetched and the export must report
#    failure, while COM0.exr, COM10.exr and COM11.exr are written.
# 2. A relative output path, with the host changing its current folder once the first frame is
#    served: every frame must land in the folder that was current when the export started.
# The prefix's COM1 mapping (its dosdevices link, and the Ports key from which Wine remakes that
# link whenever its server starts) is restored on the way out.
# Arguments: WINE HOST_EXE MODULE CHECKER WORK_DIR
set -eu
wine=$1 host=$2 module=$3 checker=$4 work=$5
here=$(dirname "$0")
prefix=${WINEPREFIX:-$HOME/.wine}
rm -rf "$work"
mkdir -p "$work/devices" "$work/first" "$work/second"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
check() {  # FIRST_FRAME FILE...: the files of consecutive frames from FIRST_FRAME pass OpenEXR's check
    from=$1
    shift
    sh "$here/../e2e/check_files.sh" "$checker" --width 8 --height 8 --first-frame "$from" "$@" >/dev/null ||
        fail "$* do not pass the OpenEXR check"
}

# ---- COM1 mapped to a file
port="$work/com1"
: >"$port"
link="$prefix/dosdevices/com1"
saved_target=$(readlink "$link" 2>/dev/null || true)
ports='HKLM\Software\Wine\Ports'
saved_value=$("$wine" reg query "$ports" /v COM1 2>/dev/null | tr -d '\r' | sed -n 's/^ *COM1 *REG_SZ *//p')
restore() {
    if [ -n "$saved_value" ]; then
        "$wine" reg add "$ports" /v COM1 /d "$saved_value" /f >/dev/null 2>&1 || true
    else
        "$wine" reg delete "$ports" /v COM1 /f >/dev/null 2>&1 || true
    fi
    rm -f "$link"
    if [ -n "$saved_target" ]; then ln -s "$saved_target" "$link"; fi
}
trap restore EXIT
"$wine" reg add "$ports" /v COM1 /d "$port" /f >/dev/null 2>&1
rm -f "$link"
ln -s "$port" "$link"

status=0
log=$("$wine" "$host" export --module "$module" --output "$work/devices/COM.exr" --format %d --frames 12 \
    --width 8 --height 8 --quiet 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "devices: host exited $status, expected 1 (output returns false)"
printf "%s\n" "$log" | grep -q "after 3 frames fetched" || fail "devices: frames 1-9 were fetched: $log"
[ ! -s "$port" ] || fail "devices: $(wc -c <"$port") bytes went into COM1"
files=$(cd "$work/devices" && ls | tr '\n' ' ')
[ "$files" = "COM0.exr COM10.exr COM11.exr " ] || fail "devices: files '$files'"
check 0 "$work/devices/COM0.exr"
check 10 "$work/devices/COM10.exr" "$work/devices/COM11.exr"
restore
trap - EXIT
echo "devices: host exited $status; COM1 holds $(wc -c <"$port") bytes; written: $files"

# ---- A relative path, and the host's current folder changed after the first frame
status=0
(cd "$work/first" && "$wine" "$host" export --module "$module" --output clip.exr --frames 3 --width 8 --height 8 \
    --change-directory "$work/second" --quiet >/dev/null 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "relative: host exited $status, expected 0"
first=$(cd "$work/first" && ls | tr '\n' ' ')
second=$(cd "$work/second" && ls | tr '\n' ' ')
[ "$first" = "clip_00000.exr clip_00001.exr clip_00002.exr " ] || fail "relative: first folder holds '$first'"
[ -z "$second" ] || fail "relative: the folder changed to holds '$second'"
check 0 "$work/first/clip_00000.exr" "$work/first/clip_00001.exr" "$work/first/clip_00002.exr"
echo "relative: host exited $status; first folder: $first; second: ${second:-nothing}"

[ "$failures" -eq 0 ]
