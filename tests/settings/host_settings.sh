#!/bin/sh
# The reference host's settings options under Wine: typed into the module's own dialog, shown in
# the summary it prints, used by the export; an unknown option or a bad value gets the usage and
# exit status 2, and nothing is exported.
# Arguments: WINE HOST_EXE MODULE WORK_DIR
set -eu
wine=$1 host=$2 module=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
failures=0

# expect WHAT STATUS TEXT COMMAND [OPTIONS...]: runs the host; its exit status must be STATUS and
# its output (both streams) must hold the line TEXT.
expect() {
    what=$1 status_expected=$2 text=$3 command=$4
    shift 4
    status=0
    "$wine" "$host" "$command" --module "$module" "$@" >"$work/raw" 2>&1 </dev/null || status=$?
    tr -d '\r' <"$work/raw" >"$work/log"  # the console's line ends
    if [ "$status" -ne "$status_expected" ] || ! grep -qxF -- "$text" "$work/log"; then
        echo "FAILED: $what: exit $status (expected $status_expected), looked for: $text" >&2
        sed 's/^/    /' "$work/log" >&2
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

usage="usage: tavelin_host COMMAND [options]"
out="$work/refused/clip.exr"
mkdir -p "$work/refused"
expect "unknown option" 2 "$usage" export --output "$out" --frames 1 --bogus
expect "unknown option names it" 2 "tavelin_host export: unknown option --bogus" export --output "$out" --bogus
expect "settings option to summary" 2 "$usage" summary --format _%d
expect "export option to configure" 2 "$usage" configure --frames 2
expect "unknown compression" 2 "$usage" export --output "$out" --compression lzw
expect "compression in capitals" 2 "$usage" export --output "$out" --compression ZIP
expect "missing value" 2 "$usage" export --output "$out" --compression
expect "level past its range" 2 "tavelin_host: bad value for --dwa-level: 1001" export --output "$out" --dwa-level 1001
expect "level not a number" 2 "$usage" export --output "$out" --dwa-level 4x
expect "first number past its range" 2 "$usage" export --output "$out" --first-number 1000000000
expect "negative first number" 2 "$usage" export --output "$out" --first-number -1
expect "first number overflowing" 2 "$usage" export --output "$out" --first-number 99999999999999999999
expect "switch neither on nor off" 2 "$usage" export --output "$out" --alpha yes
expect "divide neither on nor off" 2 "$usage" export --output "$out" --divide 1
expect "width overflowing" 2 "$usage" export --output "$out" --width 4294967296
# The dialog itself refuses a format whose number text can never fit: the host says so.
expect "format the dialog refuses" 2 "tavelin_host: the settings dialog refused the value of --format" \
    export --output "$out" --frames 1 --format %.300d
if [ -n "$(ls "$work/refused")" ]; then
    echo "FAILED: a refused command line exported: $(ls "$work/refused")" >&2
    failures=$((failures + 1))
fi

# Every setting at once, then the export numbered from the first number. Until the writer takes
# compression and channels from the settings, only the names show them in the files.
mkdir -p "$work/all"
expect "every setting" 0 "連番追加書式: _%04d, RGBをAで割る: 1, 圧縮: ZIP (16行), 開始番号: 1001, アルファ: なし" \
    export --output "$work/all/clip.exr" --frames 2 --width 8 --height 4 --quiet \
    --compression zip --dwa-level 45 --divide on --format _%04d --first-number 1001 --alpha off
files=$(cd "$work/all" && ls | tr '\n' ' ')
if [ "$files" != "clip_1001.exr clip_1002.exr " ]; then
    echo "FAILED: every setting: files $files" >&2
    failures=$((failures + 1))
fi
expect "export prints the initial summary" 0 "連番追加書式: _%05d, RGBをAで割る: 0" \
    export --output "$work/all/initial.exr" --frames 1 --width 2 --height 2 --quiet
expect "compression only" 0 "連番追加書式: _%05d, RGBをAで割る: 0, 圧縮: ZIP (1行)" configure --compression zips
expect "DWA level" 0 "連番追加書式: _%05d, RGBをAで割る: 0, 圧縮: DWAB (レベル 100)" configure --dwa-level 100 --compression dwab
expect "limits" 0 "連番追加書式: %d, RGBをAで割る: 0, 圧縮: DWAA (レベル 1000), 開始番号: 999999999" \
    configure --format %d --compression dwaa --dwa-level 1000 --first-number 999999999
expect "a level set for later" 0 "連番追加書式: _%05d, RGBをAで割る: 0, 圧縮: PIZ" configure --dwa-level 0 --compression piz

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
