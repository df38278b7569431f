#!/bin/sh
# The reference host's command line under Wine: settings typed into the module's own dialog,
# shown in the summary it prints, used by the export; an unknown command or option, a bad value or
# options that do not go together get one line saying so, a pointer to the usage and exit status 2,
# and nothing is exported; help gets the usage and status 0; a frame the host cannot hold, status 1.
# Lines end in LF: under Wine the host writes for Linux.
# A bad value is answered with what a good one is; a value the dialog refuses, with the dialog's
# own line (its texts taken from their one home through the native build's tavelin_user_text).
# Arguments: WINE HOST_EXE MODULE WORK_DIR USER_TEXT_TOOL
set -eu
wine=$1 host=$2 module=$3 work=$4 user_text=$5
[ -x "$user_text" ] || { echo "missing $user_text: build the native configuration first (tools/test does)" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
failures=0

usage="usage: tavelin_host COMMAND [options]"
hint="tavelin_host: \`tavelin_host help\` prints the commands and options"

# run_host COMMAND [OPTIONS...]: runs the host, both streams into $work/log; sets status.
run_host() {
    status=0
    "$wine" "$host" "$@" >"$work/log" 2>&1 </dev/null || status=$?
}

# check WHAT STATUS TEXT: the last run's exit status must be STATUS and its output must hold the
# line TEXT, with no CR; a refused command line (status 2) gets two lines, the reason and the
# hint, never the usage.
check() {
    what=$1 status_expected=$2 text=$3
    problem=""
    if [ "$status" -ne "$status_expected" ]; then
        problem="exit $status (expected $status_expected)"
    elif ! grep -qxF -- "$text" "$work/log"; then
        problem="no line: $text"
    elif tr -d '\r' <"$work/log" | cmp -s - "$work/log"; then
        :
    else
        problem="CR in the output"
    fi
    if [ -z "$problem" ] && [ "$status" -eq 2 ] && [ "$text" != "$usage" ]; then
        if [ "$(wc -l <"$work/log")" -ne 2 ] || [ "$(tail -n 1 "$work/log")" != "$hint" ]; then
            problem="not one line and the hint"
        fi
    fi
    if [ -n "$problem" ]; then
        echo "FAILED: $what: $problem" >&2
        sed 's/^/    /' "$work/log" >&2
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

# expect WHAT STATUS TEXT COMMAND [OPTIONS...]: runs the host on the module and checks the run.
expect() {
    what=$1 status_expected=$2 text=$3 command=$4
    shift 4
    run_host "$command" --module "$module" "$@"
    check "$what" "$status_expected" "$text"
}

out="$work/refused/clip.exr"
mkdir -p "$work/refused"
run_host
check "no command" 2 "tavelin_host: no command given"
run_host frobnicate --output "$out"
check "unknown command" 2 "tavelin_host: unknown command frobnicate"
expect "unknown option" 2 "tavelin_host export: unknown option --bogus" export --output "$out" --frames 1 --bogus
expect "unknown option with a value" 2 "tavelin_host export: unknown option --bogus" export --output "$out" --bogus=1
expect "settings option to summary" 2 "tavelin_host summary: unknown option --format" summary --format _%d
expect "export option to configure" 2 "tavelin_host configure: unknown option --frames" configure --frames 2
expect "unknown compression" 2 "tavelin_host: bad value for --compression: lzw (valid: one of none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab)" export --output "$out" --compression lzw
expect "compression in capitals" 2 "tavelin_host: bad value for --compression: ZIP (valid: one of none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab)" export --output "$out" --compression ZIP
expect "missing value" 2 "tavelin_host: --compression needs a value" export --output "$out" --compression
expect "a value given to a flag" 2 "tavelin_host: --quiet takes no value" export --output "$out" --quiet=yes
expect "missing output" 2 "tavelin_host export: --output PATH is required" export --frames 1
expect "a module that does not load" 2 "tavelin_host: cannot load $work/none.auo2 as an output module" \
    summary --module "$work/none.auo2"
expect "level past its range" 2 "tavelin_host: bad value for --dwa-level: 1001 (valid: 0 to 1000)" \
    export --output "$out" --dwa-level 1001 --compression dwaa
expect "level not a number" 2 "tavelin_host: bad value for --dwa-level: 4x (valid: 0 to 1000)" export --output "$out" --compression dwab --dwa-level 4x
expect "first number past its range" 2 "tavelin_host: bad value for --first-number: 1000000000 (valid: 0 to 999999999, in ASCII or full-width digits)" export --output "$out" --first-number 1000000000
expect "negative first number" 2 "tavelin_host: bad value for --first-number: -1 (valid: 0 to 999999999, in ASCII or full-width digits)" export --output "$out" --first-number -1
expect "first number overflowing" 2 "tavelin_host: bad value for --first-number: 99999999999999999999 (valid: 0 to 999999999, in ASCII or full-width digits)" export --output "$out" --first-number 99999999999999999999
expect "switch neither on nor off" 2 "tavelin_host: bad value for --alpha: yes (valid: on or off)" export --output "$out" --alpha yes
expect "divide neither on nor off" 2 "tavelin_host: bad value for --divide: 1 (valid: on or off)" export --output "$out" --divide 1
expect "width overflowing" 2 "tavelin_host: bad value for --width: 4294967296 (valid: a whole number, -2147483648 to 2147483647)" export --output "$out" --width 4294967296
expect "negative frame count" 2 "tavelin_host: bad value for --frames: -1 (valid: a whole number, 0 to 2147483647)" export --output "$out" --frames -1
expect "abort past the last frame" 2 "tavelin_host: --abort-at 3 is outside the 3 frames" \
    export --output "$out" --frames 3 --abort-at 3
expect "abort past the last frame, frames given after" 2 "tavelin_host: --abort-at 48 is outside the 48 frames" export --output "$out" --abort-at 48 --frames 48
expect "null frame past the last" 2 "tavelin_host: --null-at 5 is outside the 2 frames" \
    export --output "$out" --null-at 5 --frames 2
expect "null frame past the only one" 2 "tavelin_host: --null-at 1 is outside the 1 frame" \
    export --output "$out" --null-at=1 --frames=1
expect "null frame before the first" 2 "tavelin_host: bad value for --null-at: -1 (valid: a frame, 0 to frames - 1)" export --output "$out" --frames 2 --null-at -1
expect "abort before the first frame" 2 "tavelin_host: bad value for --abort-at: -1 (valid: a frame, 0 to frames - 1)" export --output "$out" --frames 2 --abort-at -1
expect "skipping neither on nor off" 2 "tavelin_host: bad value for --skip-existing: yes (valid: on or off)" export --output "$out" --skip-existing yes
expect "full-width first number past its range" 2 "tavelin_host: bad value for --first-number: １０００００００００ (valid: 0 to 999999999, in ASCII or full-width digits)" export --output "$out" --first-number １０００００００００
# What the dialog refuses, the host tells as the dialog's line reads: its heading and its reason.
refused_by_dialog() {  # OPTION KEY [NUMBER...]: the line for the refusal of the dialog's texts KEY
    option=$1 key=$2
    shift 2
    echo "tavelin_host: the settings dialog refused the value of $option: $("$user_text" "refusal.$key.title" "$@") $("$user_text" "refusal.$key" "$@")"
}
expect "a format whose number text can never fit" 2 "$(refused_by_dialog --format number_text_length 255 259)" \
    export --output "$out" --frames 1 --format %.300d
for format in ':%05d' '_%05d.' '%-6d' 'x<%d'; do
    expect "a format naming no file: $format" 2 "$(refused_by_dialog --format format_name)" configure --format "$format"
done
expect "two conversions" 2 "$(refused_by_dialog --format format)" configure --format '%d%d'
# A frame larger than the host can hold: said so, status 1, nothing exported.
expect "frame too large for the host" 1 \
    "tavelin_host: cannot hold a frame of 100000 x 100000 (80000000000 bytes); nothing was exported" \
    export --output "$out" --width 100000 --height 100000 --frames 1 --quiet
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
# As in the dialog, a level is judged only with a DWA compression: typed, greyed out, unused.
expect "a level without DWA" 0 "連番追加書式: _%05d, RGBをAで割る: 0, 圧縮: ZIP (16行)" \
    configure --dwa-level 5000 --compression zip
expect "full-width digits" 0 "連番追加書式: _%05d, RGBをAで割る: 0, 圧縮: DWAB (レベル 50), 開始番号: 1001" \
    configure --first-number １００１ --compression dwab --dwa-level ５０
expect "skipping existing frames" 0 "連番追加書式: _%05d, RGBをAで割る: 0, 既存: 飛ばす" configure --skip-existing on
# Options as --option=value, a value holding '=' too.
expect "--option=value" 0 "連番追加書式: _%03d=x, RGBをAで割る: 0, 圧縮: DWAB (レベル 50), 開始番号: 1001" \
    configure --format=_%03d=x --compression=dwab --dwa-level=50 --first-number=1001
mkdir -p "$work/one"
expect "one frame fetched, said so" 0 "output returned true after 1 frame fetched" \
    export --output="$work/one/clip.exr" --frames=1 --width=2 --height=2 --clip=distinct --quiet
grep -q "^Exporting 1 frame of 2 x 2 (distinct clip) to " "$work/log" || {
    echo "FAILED: one frame exported, said so" >&2
    failures=$((failures + 1))
}

# The versions: this program's, and the module's from its version resource and its table.
version=$(sed -n 's/^project(Tavelin VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
expect "--version: the host's" 0 "tavelin_host $version" --version
grep -q "^module .*tavelin.auo2: file version $version.0\$" "$work/log" &&
    grep -q "^module information: Tavelin $version: " "$work/log" || {
    echo "FAILED: --version: the module's version is not told" >&2
    sed 's/^/    /' "$work/log" >&2
    failures=$((failures + 1))
}

# Help, asked for in any of its three ways: the usage, on the output stream, and status 0.
expect "help" 0 "$usage" help
expect "--help" 0 "$usage" summary --help
expect "-h among an export's options" 0 "$usage" export --output "$out" -h
if ! "$wine" "$host" --help 2>/dev/null </dev/null | grep -qxF -- "$usage"; then
    echo "FAILED: --help prints its usage elsewhere than on the output stream" >&2
    failures=$((failures + 1))
fi

# Formats longer than the dialog's field, typed key by key, name the files whole.
mkdir -p "$work/long"
expect "a format longer than its field" 0 "連番追加書式: _render_final_%05d, RGBをAで割る: 0" \
    export --output "$work/long/clip.exr" --frames 1 --width 4 --height 2 --quiet --format _render_final_%05d
[ -f "$work/long/clip_render_final_00000.exr" ] || {
    echo "FAILED: a format longer than its field: $(ls "$work/long")" >&2
    failures=$((failures + 1))
}

# Frames given after the abort that lies within them.
mkdir -p "$work/abort"
expect "abort at the last frame, frames given after" 0 "output returned true after 2 frames fetched" \
    export --output "$work/abort/clip.exr" --abort-at 2 --frames 3 --width 2 --height 2 --quiet

# The fetch log: every fetched index on its own line, a null frame's too, appended export after export.
mkdir -p "$work/fetches"
for run in 1 2; do
    expect "fetch log, export $run" 1 "output returned false after 3 frames fetched" \
        export --output "$work/fetches/clip.exr" --frames 3 --width 4 --height 2 --quiet --null-at 1 --fetch-log "$work/fetches/fetched"
done
if [ "$(tr '\n' ' ' <"$work/fetches/fetched")" != "0 1 2 0 1 2 " ]; then
    echo "FAILED: fetch log: $(tr '\n' ' ' <"$work/fetches/fetched")" >&2
    failures=$((failures + 1))
fi
expect "a fetch log that cannot be opened" 1 \
    "tavelin_host: cannot open the fetch log $work/fetches/none/fetched; nothing was exported" \
    export --output "$work/fetches/clip.exr" --frames 1 --width 4 --height 2 --quiet --fetch-log "$work/fetches/none/fetched"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
