#!/usr/bin/env bash
# The release zip as a user meets it: unpacked into a new folder whose name has spaces and
# Japanese characters, its checksums and texts as Windows users read them, the module loaded from
# there by the reference host under Wine, its dialog opened, a few frames exported with a
# compression and checked with OpenEXR.
# Arguments: WINE HOST_EXE DIALOG_SNAPSHOT_EXE CHECKER ZIP WORK_DIR
set -euo pipefail
wine=$1 host=$(realpath "$2") snapshot=$(realpath "$3") checker=$(realpath "$4") zip=$(realpath "$5") work=$(realpath -m "$6")

# The compression of the export, as the reference host names it: none, rle, zips, zip, piz,
# pxr24, b44, b44a, dwaa or dwab. The files are checked with it by the OpenEXR checker, and a
# compressed export also against an uncompressed one by OpenImageIO (the same pixels for the
# lossless ones, pixels that all decode for the lossy ones).
compression=zips

export LC_ALL=C.UTF-8  # Wine hands the Japanese folder name to Windows programs intact
folder="$work/Tavelin テスト フォルダ"
rm -rf "$work"
mkdir -p "$folder"
python3 -m zipfile -e "$zip" "$folder"
cd "$folder"

expected="tavelin.auo2 README-ja.txt README-en.txt CHANGELOG.txt LICENSE.txt THIRD-PARTY.txt SHA256SUMS"
entries=$(python3 -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
[ "$entries" = "$expected" ] || { echo "the zip holds: $entries; expected: $expected" >&2; exit 1; }
sha256sum --check --strict SHA256SUMS

# Notepad on any Windows: UTF-8 with a byte order mark, every line ended by CRLF.
version=$(basename "$zip" | sed -n 's/^tavelin-\(.*\)-win64\.zip$/\1/p')
for text in README-ja.txt README-en.txt CHANGELOG.txt LICENSE.txt THIRD-PARTY.txt; do
    python3 - "$text" "$version" <<'PYTHON'
import sys
name, version = sys.argv[1], sys.argv[2]
data = open(name, "rb").read()
problems = []
if not data.startswith(b"\xef\xbb\xbf"):
    problems.append("no byte order mark")
if data.replace(b"\r\n", b"").count(b"\n") or data.replace(b"\r\n", b"").count(b"\r"):
    problems.append("line ends other than CRLF")
text = data.decode("utf-8")
if name.startswith("README") and f"Tavelin {version}" not in text.splitlines()[0]:
    problems.append(f"first line does not name Tavelin {version}")
if problems:
    sys.exit(f"{name}: {', '.join(problems)}")
PYTHON
done
echo "texts: UTF-8 with BOM and CRLF; guides name Tavelin $version"

module=$(winepath -w "$folder/tavelin.auo2")
echo "== the dialog of $module"
"$wine" "$snapshot" "$(winepath -w "$work/dialog.bmp")" "$module"

out="$folder/書き出し"
mkdir -p "$out/reference"
size=(--clip sample --width 96 --height 54 --frames 3 --quiet)
echo "== exporting with --compression $compression"
"$wine" "$host" export --module "$module" --output "$(winepath -w "$out/clip.exr")" --compression "$compression" "${size[@]}"
files=("$out"/clip_0000{0,1,2}.exr)
ls "${files[@]}" >/dev/null
[ "$(ls "$out" | grep -c '\.exr$')" -eq 3 ] || { echo "unexpected files in $out: $(ls "$out")" >&2; exit 1; }

header_name() {
    case $1 in
        none) echo "none" ;; rle) echo "run-length encoding" ;; zips) echo "zip, individual scanlines" ;;
        zip) echo "zip, multi-scanline blocks" ;; piz | pxr24 | b44 | b44a) echo "$1" ;;
        dwaa) echo "dwa, small scanline blocks" ;; dwab) echo "dwa, medium scanline blocks" ;;
        *) echo "unknown compression $1" >&2; exit 2 ;;
    esac
}
wanted="compression (type compression): $(header_name "$compression")"
for file in "${files[@]}"; do
    exrheader "$file" | grep -qxF "$wanted" || { echo "$file: exrheader does not show \"$wanted\"" >&2; exit 1; }
done

# OpenEXR's checks with the compression: header, layout and the clip's pixels.
"$checker" --clip sample --width 96 --height 54 --compression "$compression" "${files[@]}"
if [ "$compression" != none ]; then
    # The same frames uncompressed, checked against the clip, are what the compressed files hold.
    "$wine" "$host" export --module "$module" --output "$(winepath -w "$out/reference/clip.exr")" --compression none "${size[@]}"
    "$checker" --clip sample --width 96 --height 54 "$out"/reference/clip_0000{0,1,2}.exr
    # The header apart from the compression: the same channels, windows and attributes.
    header() { exrheader "$1" | grep -v -e '^file ' -e '^compression ' -e '^dwaCompressionLevel '; }
    for file in "${files[@]}"; do
        reference="$out/reference/${file##*/}"
        [ "$(header "$file")" = "$(header "$reference")" ] ||
            { echo "$file: header differs from the uncompressed export's:" >&2; diff <(header "$file") <(header "$reference") >&2; exit 1; }
        status=0
        case $compression in
            rle | zips | zip | piz | pxr24) idiff -q -fail 0 -failpercent 0 "$file" "$reference" || status=$? ;;
            # Lossy: every pixel decodes (idiff's 1 and 2 say "differs"; 4 says it could not read).
            *) idiff -q "$file" "$reference" >/dev/null 2>&1 || status=$?; [ "$status" -le 2 ] && status=0 ;;
        esac
        [ "$status" -eq 0 ] || { echo "$file: idiff against the uncompressed export: status $status" >&2; exit 1; }
    done
    echo "3 files with $compression: the uncompressed export's header, and its pixels (lossless) or pixels that all decode (lossy)"
fi
