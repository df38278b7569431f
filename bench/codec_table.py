#!/usr/bin/env python3
"""The codec table under Wine: OpenEXR's ms per frame over the module's, per compression and kind
of frame, for the project's OpenEXR and, when built, a newer one; and every file's size against
theirs. Each cell runs its writers (bench/codec_table_bench.cpp, one process each) one after
another in a shuffled order, repetition after repetition, so that the machine's load falls on all
of them alike; ratios are taken within a repetition and printed as median (min-max).

usage: codec_table.py --build DIR [--frames N] [--repetitions N] [--kinds display,grain,title]
                      [--compressions none,rle,...] [--dir DIR] [--before EXE]
--before names an earlier build's codec_table_module.exe: it runs in the same cells and order as
the others, and its ms per frame over the module's is printed beside the OpenEXR ratios.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys

COMPRESSIONS = ["none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"]
NAMES = {"none": "none", "rle": "RLE", "zips": "ZIPS", "zip": "ZIP", "piz": "PIZ", "pxr24": "PXR24",
         "b44": "B44", "b44a": "B44A", "dwaa": "DWAA", "dwab": "DWAB"}
LOSSLESS = {"none", "rle", "zips", "zip", "piz", "pxr24"}
KINDS = ["display", "grain", "title"]
KIND_NAMES = {"display": "display-referred photo", "grain": "linear photo with grain",
              "title": "title over transparency"}


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], capture_output=True, text=True, check=True).stdout.strip()


WRITER_NAMES = {}  # exe -> what it says it is


def run(exe, args):
    """Runs one writer under Wine; returns its ms per frame and bytes per frame."""
    result = subprocess.run(["wine", exe] + args, capture_output=True, text=True,
                            env=dict(os.environ, WINEDEBUG="-all"))
    ms = re.findall(r"^ms_per_frame ([0-9.]+)", result.stdout, re.M)
    size = re.search(r"^bytes_per_frame ([0-9.]+)", result.stdout, re.M)
    if result.returncode != 0 or not ms or not size:
        sys.exit(f"codec_table: {exe} {' '.join(args)} failed:\n{result.stdout}{result.stderr}")
    writer = re.search(r"^writer (.*)$", result.stdout, re.M)
    WRITER_NAMES[exe] = writer.group(1) if writer else exe
    return float(ms[0]), float(size.group(1))


def figure(values):
    if not values:
        return "-"
    if len(values) == 1:
        return f"{values[0]:.2f}"
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--frames", type=int, default=12)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--compressions", default=",".join(COMPRESSIONS))
    parser.add_argument("--dir", default="/dev/shm/tavelin-codec-table" if os.path.isdir("/dev/shm")
                        else "/tmp/tavelin-codec-table")
    parser.add_argument("--before", help="an earlier build's codec_table_module.exe, timed beside the module")
    options = parser.parse_args()
    kinds = options.kinds.split(",")
    compressions = options.compressions.split(",")

    writers = {"module": os.path.join(options.build, "bench", "codec_table_module.exe"),
               "openexr": os.path.join(options.build, "bench", "codec_table_openexr.exe")}
    peer = os.path.join(options.build, "bench", "codec_table_peer.exe")
    if os.path.exists(peer):
        writers["peer"] = peer
    if options.before:
        writers["before"] = options.before
    for exe in writers.values():
        if not os.path.exists(exe):
            sys.exit(f"codec_table: {exe} is missing")

    shutil.rmtree(options.dir, ignore_errors=True)
    frames = os.path.join(options.dir, "frames")
    os.makedirs(frames)
    subprocess.run(["wine", writers["module"], "--make-frames", windows_path(frames)], check=True,
                   env=dict(os.environ, WINEDEBUG="-all"))
    ms = {}      # (writer, kind, compression) -> [ms per frame, per repetition]
    sizes = {}   # (writer, kind, compression) -> bytes per frame
    order = random.Random(20261215)
    for _ in range(options.repetitions):
        for kind in kinds:
            for compression in compressions:
                names = list(writers)
                order.shuffle(names)
                for name in names:
                    out = windows_path(os.path.join(options.dir, name))
                    took, size = run(writers[name], ["--frames-dir", windows_path(frames), "--kind", kind,
                                                     "--compression", compression, "--dir", out,
                                                     "--frames", str(options.frames)])
                    ms.setdefault((name, kind, compression), []).append(took)
                    sizes[(name, kind, compression)] = size
    shutil.rmtree(options.dir, ignore_errors=True)

    if "before" in writers:
        WRITER_NAMES[writers["before"]] = "the earlier module"
    labels = {name: WRITER_NAMES[exe] for name, exe in writers.items()}
    others = [name for name in writers if name != "module"]
    print(f"1920 x 1080, {options.frames} frames per export, {options.repetitions} repetitions, "
          f"load average {open('/proc/loadavg').read().split()[0]}")
    print("OpenEXR ms per frame / the module's (above 1: the module is faster), "
          + " / ".join(labels[name] for name in others) + "; median (min-max)")

    def ratio(kind, compression):
        ours = ms[("module", kind, compression)]
        return " / ".join(figure([t / o for t, o in zip(ms[(name, kind, compression)], ours)]) for name in others)

    def times(kind, compression):
        return " / ".join(f"{statistics.median(ms[(name, kind, compression)]):.1f}" for name in ["module"] + others)

    def size(kind, compression):
        ours = sizes[("module", kind, compression)]
        against = ", ".join(f"{100 * (ours / sizes[(name, kind, compression)] - 1):+.2f} %" for name in others)
        return f"{ours:,.0f} ({against})"

    print_table(kinds, compressions, ratio)
    print()
    print("ms per frame, median: module / " + " / ".join(labels[name] for name in others))
    print_table(kinds, compressions, times)
    print()
    print("File size per frame in bytes: module (its size against each OpenEXR's, in %); lossless files "
          "may be at most 1 % larger than the newest OpenEXR's")
    print_table(kinds, compressions, size)


def print_table(kinds, compressions, cell):
    """A Markdown table: a row per compression, a column per kind of frame, cell(kind, compression)."""
    print("| compression | " + " | ".join(KIND_NAMES[kind] for kind in kinds) + " |")
    print("|---|" + "---|" * len(kinds))
    for compression in compressions:
        mark = "" if compression in LOSSLESS else " (lossy)"
        print(f"| {NAMES[compression]}{mark} | " + " | ".join(cell(kind, compression) for kind in kinds) + " |")

if __name__ == "__main__":
    main()
