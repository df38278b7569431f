#!/usr/bin/env bash
# Packages two copies of the sources, in folders whose paths differ in length and hold spaces and
# Japanese characters, as many users' folders do, one after the other: tools/package must work
# there, the modules and the zips must be the same bytes, and neither module may hold a path of
# the sources or of a build (ours or a dependency's), in UTF-8 or UTF-16.
# Arguments: SOURCE_DIR WORK_DIR ZIP_NAME [CMAKE_ARGUMENT...]; leaves "WORK_DIR/作業 フォルダ/dist/ZIP_NAME".
set -euo pipefail
source_dir=$(cd "$1" && pwd) work=$2 zip_name=$3
shift 3
first="$work/作業 フォルダ"
second="$work/second copy of the sources in a longer 作業 フォルダ"
rm -rf "$first" "$second"

# The tracked and new files as they are in the working tree, without anything built.
copy_sources() {
    mkdir -p "$1"
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar --null -T - -cf -) | tar -xf - -C "$1"
}
copy_sources "$first"
copy_sources "$second"

# The copies are not git checkouts: both take the zip entries' time from the commit here.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
"$first/tools/package" --build-dir "$first/build/package" --dist "$first/dist" -- "$@"
sleep 1  # a time stamp anywhere in the output would differ at least by this much
"$second/tools/package" --build-dir "$second/b" --dist "$second/dist" -- "$@"

status=0
same() {
    if cmp -s "$1" "$2"; then
        echo "same bytes: $(sha256sum < "$1" | cut -c1-64)  $(stat -c %s "$1") bytes  ${1##*/}"
    else
        echo "DIFFERENT: $1 and $2 ($(cmp -l "$1" "$2" 2>/dev/null | wc -l) bytes differ; first: $(cmp "$1" "$2" 2>&1 | head -n 1))" >&2
        status=1
    fi
}
same "$first/build/package/tavelin.auo2" "$second/b/tavelin.auo2"
same "$first/dist/$zip_name" "$second/dist/$zip_name"

python3 - "$first/build/package/tavelin.auo2" "$second/b/tavelin.auo2" -- \
    "$source_dir" "$work" "$first" "$second" <<'PYTHON' || status=1
import re
import sys
separator = sys.argv.index("--")
modules, folders = sys.argv[1:separator], sys.argv[separator + 1:]
# Also any absolute path of a build machine, wherever a dependency was built or cached.
machine_path = re.compile(r"/(home|root|tmp|work|build|srv|var|opt|mnt)/[\x21-\x7e]+")
leaks = 0
for module in modules:
    data = open(module, "rb").read()
    found = [f"{folder} ({encoding})" for folder in folders for encoding in ("utf-8", "utf-16-le")
             if folder.encode(encoding) in data]
    texts = {"8-bit": data.decode("latin-1"), "UTF-16": data.decode("utf-16-le", errors="replace"),
             "UTF-16 at odd offsets": data[1:].decode("utf-16-le", errors="replace")}
    for encoding, text in texts.items():
        found += [f"{m.group(0)} ({encoding})" for m in machine_path.finditer(text)]
    for path in found:
        print(f"{module} holds the path {path}", file=sys.stderr)
    leaks += len(found)
print("no build path in the modules" if leaks == 0 else f"{leaks} build paths in the modules")
sys.exit(1 if leaks else 0)
PYTHON
exit $status
