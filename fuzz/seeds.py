#!/usr/bin/env python3
"""Writes the starting inputs of the fuzz targets into DIRECTORY/<target>/, one file each.

The byte layouts are those the targets read: little-endian fields, then UTF-16LE units."""
import struct
import sys
from pathlib import Path


def utf16(text):
    return text.encode("utf-16-le")


def sequence_format(index, capacity, fmt, text=None):
    # mode bit 0 asks for a text argument, bits 1-6 give its length
    mode = 0 if text is None else len(text) << 1 | 1
    return struct.pack("<BiH", mode, index, capacity) + utf16(text or "") + utf16(fmt)


def output_path(number, path):
    return struct.pack("<H", len(number)) + utf16(number) + utf16(path)


def exr_frame(width, height, options, fault, samples):
    # shape 0 keeps the small width; the width and height bytes are offset by 3 in the target
    return bytes([0, width + 3, height + 3, options]) + fault.to_bytes(3, "little") + struct.pack(
        "<%dH" % len(samples), *samples)


SEEDS = {
    "fuzz_sequence_format": [
        sequence_format(7, 260, "_%05d"),
        sequence_format(100000, 260, "_%05d"),
        sequence_format(-2147483648, 260, "%+#012.9x%%"),
        sequence_format(255, 4, "%-8o|"),
        sequence_format(0, 260, "%0259d"),
        sequence_format(1, 260, "%d%d"),
        sequence_format(1, 260, "%s%n%"),
        sequence_format(3, 1024, "連番追加書式: %s, RGBをAで割る: %d", "_%05d"),
    ],
    "fuzz_output_path": [
        output_path("_00000", "D:\\out\\clip.exr"),
        output_path("_00001", "D:/take1.2/shot"),
        output_path("", "D:\\out\\"),
        output_path("%d", "clip.final.exr"),
        output_path("_99999", "C:\\" + "d" * 250 + "\\" + ("x" * 200 + "\\") * 18 + "n" * 100 + ".exr"),
        output_path("_0", "C:\\" + "p" * 4092),
        output_path("_0", "C:\\" + "p" * 4093),
        output_path("_0", "D:\\" + "b" * 259 + ".exr"),
    ],
    "fuzz_exr_frame": [
        exr_frame(2, 2, 0, 0, list(range(0x3C00, 0x3C10))),
        exr_frame(2, 3, 1, 0, [0x3C00, 0x3800, 0x3400, 0x3800] * 6),
        exr_frame(5, 4, 6, 400, [0x7C00, 0xFC00, 0x7E00, 0x0000, 0x0001, 0x8000, 0x7BFF, 0x3C00]),
        exr_frame(0, 3, 0, 0, []),
        exr_frame(4, 0, 0, 0, []),
        exr_frame(3, -2, 0, 0, []),
        bytes([7 | 1 << 3, 0, 2, 0, 0, 0, 0]),  # an extreme width with no rows
    ],
}

if __name__ == "__main__":
    root = Path(sys.argv[1])
    for target, inputs in SEEDS.items():
        directory = root / target
        directory.mkdir(parents=True, exist_ok=True)
        for number, data in enumerate(inputs):
            (directory / ("seed-%02d" % number)).write_bytes(data)
