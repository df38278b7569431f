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


def compressed_frame(compression, width, height, options, level, samples):
    # width is stored minus one; heights up to 40 minus one, 250 to 259 as a byte with bit 7 set
    # whose remainder by 10 is height - 250
    height_byte = height - 1 if height <= 40 else next(b for b in range(128, 256) if b % 10 == height - 250)
    return bytes([compression, width - 1, height_byte, options]) + struct.pack("<H%dH" % len(samples), level, *samples)


def chunk(compression, channels, width, lines, level, samples):
    # compression 1..9 is stored minus one; width and line count minus one
    return bytes([compression - 1, channels, width - 1, lines - 1]) + struct.pack(
        "<H%dH" % len(samples), level, *samples)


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
        output_path("%d", "D:\\r\\COM.exr"),
        output_path("%d", "lpt\u00b9"),
        output_path("_%05d", "cl?ip.exr"),
        output_path(":%05d", "C:clip.exr"),
        output_path("\\..\\%d", "D:\\r\\NUL\\CON .exr"),
        output_path("%-6d", "clip."),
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
    "fuzz_compressed_frame": [
        compressed_frame(compression, width, height, options, level, samples)
        for compression, width, height, options, level, samples in [
            (0, 3, 2, 1, 45, [0x3C00, 0x3800, 0x3400, 0x3800]),
            (1, 40, 3, 0, 45, [0x3C00] * 30 + list(range(0x3000, 0x3040))),
            (2, 33, 2, 2, 45, [0x3C00, 0x3C01, 0x3C02, 0x3C02]),
            (3, 17, 17, 4, 45, list(range(0x2000, 0x2400, 3))),
            (4, 48, 33, 1 | 8, 45, [0x7C00, 0xFC00, 0x7E00, 0x0001, 0x3C00, 0x3C00, 0x8000, 0x03FF]),
            (5, 20, 17, 2, 45, [0x3555, 0x3556, 0x3557]),
            (6, 3, 33, 12, 45, list(range(0x3800, 0x3900))),
            (7, 9, 5, 1, 45, [0x3C00]),
            (8, 48, 33, 2, 300, list(range(0x3400, 0x3C00, 7))),
            (9, 8, 257, 1, 0, list(range(0x3400, 0x3C00, 5))),
            # A bit flipped past the end of the last chunk's deflate stream, which no reader reads.
            (5, 20, 255, 3, 470, [0xFFFF] * 4 + [0x3557]),
            # A bit flipped in the table entry between two chunks the check does not read.
            (2, 48, 259, 1, 45, [0x0000, 329]),
            # A bit flipped in the last chunk's deflate stream that swaps two pairs of bytes
            # 16 apart, which keeps its Adler-32.
            (3, 48, 40, 1, 45, [0x0009, 0x9240]),
        ]
    ],
    "fuzz_chunk_codec": [
        chunk(compression, compression % 4, width, lines, 45, samples)
        for compression, width, lines, samples in [
            (1, 40, 1, [0x3C00] * 30 + list(range(0x3000, 0x3040))),
            (2, 33, 1, [0x3C00, 0x3C01, 0x3C02, 0x3C02]),
            (3, 17, 16, list(range(0x2000, 0x2400, 3))),
            (4, 64, 32, [0x7C00, 0xFC00, 0x7E00, 0x0001, 0x3C00, 0x3C00, 0x3C00, 0x3C00]),
            (5, 20, 9, [0x3555, 0x3556, 0x3557]),
            (6, 16, 32, list(range(0x3800, 0x3900))),
            (7, 9, 5, [0x3C00]),
            (8, 48, 32, list(range(0x3400, 0x3C00, 7))),
            (9, 40, 40, list(range(0x3400, 0x3C00, 5))),
        ]
    ],
}

if __name__ == "__main__":
    root = Path(sys.argv[1])
    for target, inputs in SEEDS.items():
        directory = root / target
        directory.mkdir(parents=True, exist_ok=True)
        for number, data in enumerate(inputs):
            (directory / ("seed-%02d" % number)).write_bytes(data)
