#!/usr/bin/env python3
"""Writes the release zip tavelin-VERSION-win64.zip: the module, the user guides, the list of
changes (as plain text, opening with this version's), the project's licence, the licences of everything the linker put into the module, and
SHA256SUMS.

Run by the build's tavelin_package target (tools/package). Every byte of the zip depends only on
its inputs: the entries have a fixed order, fixed permissions and one time, SOURCE_DATE_EPOCH or
else the time of the source tree's last commit.
"""

import argparse
import datetime
import hashlib
import io
import os
import re
import subprocess
import sys
import zipfile

MODULE_NAME = "tavelin.auo2"

# Libraries built at build time from Debian source packages, so no installed package owns them:
# archive name -> the source package whose licence they carry.
SOURCE_BUILT_ARCHIVES = [
    (re.compile(r"^lib(OpenEXR|Iex|IlmThread)[^/]*\.a$"), "openexr"),
    (re.compile(r"^libImath[^/]*\.a$"), "imath"),
    (re.compile(r"^libdeflate[^/]*\.(a|lib)$"), "libdeflate"),
    (re.compile(r"^lib(z|zlib|zlibstatic)\.a$"), "zlib"),
]

# What the build makes of the project's own sources: its targets' archives and CMake's archive of
# the module's objects.
OWN_INPUT = re.compile(r"^(libtavelin[^/]*\.a|objects\.a|[^/]*\.(o|obj))$")

# How each source package is presented, in this order; others follow by name.
SOURCE_TITLES = {
    "mingw-w64": "mingw-w64 runtime (C runtime start-up and support code, winpthreads, import libraries of Windows DLLs)",
    "gcc-mingw-w64": "GCC runtime libraries (libgcc, libstdc++), under the GNU GPL version 3 with the GCC Runtime Library Exception",
    "openexr": "OpenEXR",
    "imath": "Imath",
    "libdeflate": "libdeflate",
    "libz-mingw-w64": "zlib",
    "zlib": "zlib",
}

# The licence files each library's own authors ship, in the source package the build compiles
# (build/deps/src/SOURCE-VERSION): Debian's copyright files summarise them, but leave out texts
# such as OpenEXR's patent grant for its DWA compressor.
UPSTREAM_LICENCE_FILES = {
    "openexr": ["LICENSE.md", "PATENTS"],
    "imath": ["LICENSE.md"],
    "libdeflate": ["COPYING"],
}

# Libraries linked from Debian's prebuilt packages, whose notice is the opening comment of a header
# beside the archive (zlib ships no licence file in its binary packages): source -> header.
HEADER_NOTICES = {"libz-mingw-w64": "zlib.h"}

# Licences that a copyright file only refers to, appended in full from /usr/share/common-licenses.
# The GCC Runtime Library Exception is a permission added to the GPL version 3, so the GPL goes too.
REFERRED_LICENCES = {"gcc-mingw-w64": ["GPL-3"]}


def fail(message):
    print(f"release_zip: {message}", file=sys.stderr)
    sys.exit(1)


def dpkg_query(*arguments):
    """Returns dpkg-query's output, or None when it finds nothing."""
    result = subprocess.run(["dpkg-query", *arguments], capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def linked_files(map_path):
    """Returns the inputs the linker took something from, as written in its map: every object it
    loaded and every archive one of whose members appears in the map."""
    with open(map_path, encoding="utf-8", errors="surrogateescape") as handle:
        text = handle.read()
    loaded = re.findall(r"^LOAD (.+)$", text, re.MULTILINE)
    if not loaded:
        fail(f"{map_path} lists no loaded file: is it the linker's map of the module?")
    used = []
    for path in loaded:
        if re.search(r"\.(a|lib)$", path):
            if path + "(" in text:
                used.append(path)
        elif re.search(r"\.(o|obj)$", path):
            used.append(path)
    return used


def is_inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def package_licence(package):
    """Returns (source package, the package's version, copyright file) of an installed package."""
    fields = dpkg_query("-W", "-f=${source:Package}\t${Version}", package)
    if fields is None:
        fail(f"dpkg does not know the package {package}")
    source, version = fields.split("\t")
    copyright_file = f"/usr/share/doc/{package.split(':')[0]}/copyright"
    if not os.path.isfile(copyright_file):
        fail(f"{package} has no copyright file {copyright_file}")
    return source, version, copyright_file


def source_licence(source):
    """Returns (source version, copyright file) from an installed binary package of source."""
    listing = dpkg_query("-W", "-f=${binary:Package}\t${source:Package}\t${source:Version}\t${db:Status-Status}\n")
    candidates = sorted(
        fields for fields in (line.split("\t") for line in (listing or "").splitlines())
        if len(fields) == 4 and fields[1] == source and fields[3] == "installed"
    )
    for package, _, version, _ in candidates:
        copyright_file = f"/usr/share/doc/{package.split(':')[0]}/copyright"
        if os.path.isfile(copyright_file):
            return version, copyright_file
    fail(f"no installed package of the Debian source {source} holds its copyright file: "
         f"install one (for example its -dev package)")


def third_party_components(map_path, build_dir, source_dir):
    """Returns {source package: record} for every third-party input of the link."""
    components = {}
    for written in linked_files(map_path):
        path = os.path.realpath(os.path.join(build_dir, written))
        name = os.path.basename(path)
        owner = dpkg_query("-S", path)
        if owner is not None:
            # "package[:arch][, other]: path", after any lines about diversions.
            owners = [line for line in owner.splitlines() if not line.startswith("diversion")]
            if not owners:
                fail(f"cannot tell the package of {path}")
            package = owners[0].split(": ", 1)[0].split(",")[0].split(":")[0].strip()
            source, version, copyright_file = package_licence(package)
            packages = [f"{package} {version}"]
            version = None
        else:
            source = next((s for pattern, s in SOURCE_BUILT_ARCHIVES if pattern.match(name)), None)
            if source is None:
                if is_inside(path, build_dir) and OWN_INPUT.match(name):
                    continue
                fail(f"the module links {path}, which no Debian package owns and which is neither the project's "
                     f"nor known as built from a Debian source package: add it to SOURCE_BUILT_ARCHIVES")
            version, copyright_file = source_licence(source)
            packages = []
        record = components.setdefault(source, {"version": None, "copyright": set(), "packages": set(),
                                                "inputs": set(), "paths": set()})
        record["version"] = record["version"] or version
        record["copyright"].add(os.path.realpath(copyright_file))
        record["packages"].update(packages)
        record["inputs"].add(name)
        record["paths"].add(path)
    return components


def upstream_notices(source, record, deps_dir):
    """Returns [(title, text)]: the library's own licence files from the source package built, or
    the notice in the header of the archive linked."""
    notices = []
    if source in UPSTREAM_LICENCE_FILES:
        tree = os.path.join(deps_dir, "src", f"{source}-{record['version']}")
        for name in UPSTREAM_LICENCE_FILES[source]:
            path = os.path.join(tree, name)
            if not os.path.isfile(path):
                fail(f"missing {path}: the source package {source} {record['version']} is unpacked there when the "
                     f"build configures (cmake/build_dependencies.sh)")
            notices.append((f"{name} of the source package {source} {record['version']}", read_text(path)))
    if source in HEADER_NOTICES:
        header = HEADER_NOTICES[source]
        for archive in sorted(record["paths"]):
            path = os.path.normpath(os.path.join(os.path.dirname(archive), "..", "include", header))
            if not os.path.isfile(path):
                fail(f"missing {path}, the header whose opening comment is the notice of {archive}")
            match = re.match(r"/\*(.*?)\*/", read_text(path), re.DOTALL)
            if match is None:
                fail(f"{path} does not open with a comment")
            notices.append((f"the notice at the head of {header}, the header of the archive linked",
                            match.group(1).strip()))
    return notices


def read_text(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def third_party_text(version, components, deps_dir):
    order = [s for s in SOURCE_TITLES if s in components] + sorted(s for s in components if s not in SOURCE_TITLES)
    rule = "=" * 78
    lines = [
        f"Tavelin {version}: third-party software in {MODULE_NAME}",
        "",
        f"{MODULE_NAME} 本体に静的にリンクしているソフトウェアと、そのライセンスです。",
        f"{MODULE_NAME} is linked statically with the software below. Each part follows with its",
        "licence files as its authors ship them, where they ship any, and its copyright notices and",
        "licences as Debian distributes them in the package's copyright file.",
        "",
    ]
    for source in order:
        lines.append(f"  - {SOURCE_TITLES.get(source, source)}")
    for source in order:
        record = components[source]
        lines += ["", rule, SOURCE_TITLES.get(source, source), ""]
        lines.append(f"Linked from: {', '.join(sorted(record['inputs']))}")
        if record["packages"]:
            lines.append(f"Debian packages: {', '.join(sorted(record['packages']))} (source package {source})")
        if record["version"]:
            lines.append(f"Built from the Debian source package {source} {record['version']}")
        for title, text in upstream_notices(source, record, deps_dir):
            lines += [f"From {title}:", rule, "", text.rstrip("\n"), "", rule]
        for copyright_file in sorted(record["copyright"]):
            lines += ["Debian's copyright file:", rule, "", read_text(copyright_file).rstrip("\n")]
        for licence in REFERRED_LICENCES.get(source, []):
            path = f"/usr/share/common-licenses/{licence}"
            if not os.path.isfile(path):
                fail(f"missing {path}")
            lines += ["", rule, f"{licence}, referred to above ({path}):", rule, "", read_text(path).rstrip("\n")]
    return "\n".join(lines) + "\n"


def guide_text(path, version):
    text = read_text(path).replace("@VERSION@", version)
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        fail(f"{path} has placeholders nobody fills: {' '.join(sorted(set(left)))}")
    return text


# The heading of the changes made since the last release, kept at the top of CHANGELOG.md until
# the next one is named and dated: a zip leaves them out rather than show them under its version.
NOT_YET_RELEASED = "## Next version (not yet released)"


def without_unreleased(markdown):
    """CHANGELOG.md without its section of changes not yet released, if it opens with one."""
    start = markdown.find("\n" + NOT_YET_RELEASED + "\n")
    if start < 0:
        return markdown
    end = markdown.find("\n## ", start + 1 + len(NOT_YET_RELEASED))
    return markdown[:start + 1] + (markdown[end + 1:] if end >= 0 else "")


def plain_changelog(markdown, version):
    """The list of changes as plain text for Notepad: headings underlined instead of marked with
    '#', and no '**' or backticks around words. Its first section must be this version's, dated,
    so that a zip never carries changes under another version's name; the changes not yet
    released are left out."""
    markdown = without_unreleased(markdown)
    first = re.search(r"^## (.*)$", markdown, re.MULTILINE)
    if first is None or not re.fullmatch(re.escape(version) + r" \(\d{4}-\d{2}-\d{2}\)", first.group(1)):
        fail(f"CHANGELOG.md's first section must be '## {version} (YYYY-MM-DD)', not "
             f"'{first.group(0) if first else 'none'}'")
    lines = []
    for line in markdown.replace("\r\n", "\n").split("\n"):
        heading = re.match(r"^(#+) (.*)$", line)
        if heading:
            title = heading.group(2)
            lines += [title, ("=" if len(heading.group(1)) == 1 else "-") * len(title)]
        else:
            lines.append(line.replace("**", "").replace("`", ""))
    return "\n".join(lines)


def windows_text(text):
    """UTF-8 with a byte order mark and CRLF line ends: Notepad on any Windows reads it right."""
    text = text.replace("\r\n", "\n")
    if not text.endswith("\n"):
        text += "\n"
    return ("\ufeff" + text.replace("\n", "\r\n")).encode("utf-8")


def entry_time(source_dir):
    """The zip's one entry time: SOURCE_DATE_EPOCH, or the time of the last commit."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        result = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], capture_output=True, text=True)
        epoch = result.stdout.strip() if result.returncode == 0 else ""
    if not epoch.isdigit():
        fail("set SOURCE_DATE_EPOCH: the source tree is not a git checkout, so it has no commit time")
    moment = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
    return max((moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second),
               (1980, 1, 1, 0, 0, 0))  # the earliest time a zip entry can hold


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--version", "--build-type", "--module", "--link-map", "--source-dir", "--build-dir", "--deps-dir",
                   "--output"):
        parser.add_argument(option, required=True)
    arguments = parser.parse_args()
    if arguments.build_type != "Release":
        fail(f"the release zip holds a Release module; this build is {arguments.build_type or 'of no type'}")
    source_dir = os.path.realpath(arguments.source_dir)
    build_dir = os.path.realpath(arguments.build_dir)
    version = arguments.version

    with open(arguments.module, "rb") as handle:
        module = handle.read()
    components = third_party_components(arguments.link_map, build_dir, source_dir)
    entries = [
        (MODULE_NAME, module),
        ("README-ja.txt", windows_text(guide_text(os.path.join(source_dir, "docs", "guide-ja.txt"), version))),
        ("README-en.txt", windows_text(guide_text(os.path.join(source_dir, "docs", "guide-en.txt"), version))),
        ("CHANGELOG.txt", windows_text(plain_changelog(read_text(os.path.join(source_dir, "CHANGELOG.md")), version))),
        ("LICENSE.txt", windows_text(read_text(os.path.join(source_dir, "LICENSE")))),
        ("THIRD-PARTY.txt", windows_text(third_party_text(version, components, os.path.realpath(arguments.deps_dir)))),
    ]
    # Plain ASCII with CRLF and no byte order mark, so that `sha256sum -c SHA256SUMS` reads it too.
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\r\n" for name, data in entries)
    entries.append(("SHA256SUMS", sums.encode("ascii")))

    when = entry_time(source_dir)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = 3  # permissions below are Unix ones
            info.external_attr = 0o100644 << 16
            archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)

    os.makedirs(arguments.output, exist_ok=True)
    zip_path = os.path.join(arguments.output, f"tavelin-{version}-win64.zip")
    partial = zip_path + ".partial"
    with open(partial, "wb") as handle:
        handle.write(buffer.getvalue())
    os.replace(partial, zip_path)

    print(f"wrote {zip_path} ({len(buffer.getvalue())} bytes, SHA-256 {hashlib.sha256(buffer.getvalue()).hexdigest()})")
    for name, data in entries:
        print(f"  {len(data):>9}  {hashlib.sha256(data).hexdigest()}  {name}")


if __name__ == "__main__":
    main()
