#!/usr/bin/env python3
"""The release zip's texts against what they are made from: each guide and the licence hold their
source's exact text, the list of changes its source's words as plain text opening with this
version's, and THIRD-PARTY.txt holds, in full, every licence text
of the libraries linked as their authors ship it, besides the toolchain's runtime notices.

Arguments: ZIP SOURCE_DIR DEPS_DIR (the build's build/deps, where the libraries' sources lie).
"""

import os
import re
import subprocess
import sys
import zipfile

zip_path, source_dir, deps_dir = sys.argv[1:4]
version = re.fullmatch(r"tavelin-(.+)-win64\.zip", os.path.basename(zip_path)).group(1)
archive = zipfile.ZipFile(zip_path)


def unix_text(name):
    """The entry as text, without the byte order mark and with LF line ends (as_user.sh checks
    those)."""
    return archive.read(name).decode("utf-8-sig").replace("\r\n", "\n")


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def source_tree(package, binary):
    """The unpacked Debian source package of the installed binary package's version."""
    found = subprocess.run(["dpkg-query", "-W", "-f=${source:Version}", binary], capture_output=True, text=True)
    return os.path.join(deps_dir, "src", f"{package}-{found.stdout.strip()}")


def zlib_notice():
    """The opening comment of the zlib.h that comes with the linked libz.a."""
    header = read("/usr/x86_64-w64-mingw32/include/zlib.h")
    return header[2:header.index("*/")].strip()


problems = []

# Entry, and the text it must be: made from the file, in full.
whole_texts = [
    ("README-ja.txt", read(os.path.join(source_dir, "docs", "guide-ja.txt")).replace("@VERSION@", version)),
    ("README-en.txt", read(os.path.join(source_dir, "docs", "guide-en.txt")).replace("@VERSION@", version)),
    ("LICENSE.txt", read(os.path.join(source_dir, "LICENSE"))),
]
for name, expected in whole_texts:
    if unix_text(name).rstrip("\n") != expected.rstrip("\n"):
        problems.append(f"{name} is not the text of its source")

# The list of changes, for Notepad: no Markdown marks, every word of its source in order, and this
# version's changes first, dated (no "Unreleased" under a released name).
changes = unix_text("CHANGELOG.txt")
# The changes not yet released stay out of a zip (tools/release_zip.py, NOT_YET_RELEASED).
source_changes = re.sub(r"\n## Next version \(not yet released\)\n.*?(?=\n## )", "\n",
                        read(os.path.join(source_dir, "CHANGELOG.md")), count=1, flags=re.S)
if "**" in changes or "`" in changes or re.search(r"^#", changes, re.MULTILINE):
    problems.append("CHANGELOG.txt holds Markdown marks (**, backticks or # headings)")
if re.sub(r"[\s*`#=-]", "", changes) != re.sub(r"[\s*`#=-]", "", source_changes):
    problems.append("CHANGELOG.txt does not hold the words of CHANGELOG.md")
sections = re.findall(r"^(\S.*)\n[-=]+$", changes, re.MULTILINE)
if len(sections) < 2 or not re.fullmatch(re.escape(version) + r" \(\d{4}-\d{2}-\d{2}\)", sections[1]):
    problems.append(f"CHANGELOG.txt does not open with the changes of {version}, dated: {sections[:2]}")

# What THIRD-PARTY.txt must hold, each in full: the libraries' own licence files from the
# sources built, zlib's notice, and the toolchain's runtime licences.
third_party = unix_text("THIRD-PARTY.txt")
openexr = source_tree("openexr", "libopenexr-dev")
imath = source_tree("imath", "libimath-dev")
libdeflate = source_tree("libdeflate", "libdeflate-dev")
licence_texts = [
    ("OpenEXR's LICENSE.md", read(os.path.join(openexr, "LICENSE.md"))),
    ("OpenEXR's PATENTS (the patent grant for DWA)", read(os.path.join(openexr, "PATENTS"))),
    ("Imath's LICENSE.md", read(os.path.join(imath, "LICENSE.md"))),
    ("libdeflate's COPYING", read(os.path.join(libdeflate, "COPYING"))),
    ("zlib's notice", zlib_notice()),
    ("the GPL version 3 that the GCC Runtime Library Exception adds to", read("/usr/share/common-licenses/GPL-3")),
    ("the GCC Runtime Library Exception", "GCC RUNTIME LIBRARY EXCEPTION"),
    ("mingw-w64's runtime notice", read("/usr/share/doc/mingw-w64-x86-64-dev/copyright")),
]
for what, text in licence_texts:
    if text.strip("\n") not in third_party:
        problems.append(f"THIRD-PARTY.txt lacks {what}")

for problem in problems:
    print(problem, file=sys.stderr)
if problems:
    sys.exit(1)
print(f"{len(whole_texts)} texts as their sources, CHANGELOG.txt as plain text of {version}; THIRD-PARTY.txt holds all {len(licence_texts)} licence texts")
