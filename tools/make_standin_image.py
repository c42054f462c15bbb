#!/usr/bin/env python3
"""Writes the stand-in firmware image built into the programs.

The real module firmware is supplied by the module's maker and swapped in at
build time (cmake -DQM9_FIRMWARE_IMAGE=/path/to/image.bin). This stand-in has
the same shape: 262,144 bytes of a 256 KB RX user area (0xFFFC0000 up),
a program area of pseudo-random code-like bytes with 0xFF gaps, something in
the top 16 KB (the module's resident loader) and the reset vector at the top.
The output is reproducible: same script, same bytes.
"""
import struct
import sys

SIZE = 0x40000
BASE = 0xFFFC0000


def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield (state >> 16) & 0xFF


def main(path):
    image = bytearray(b"\xFF" * SIZE)
    rnd = lcg(0x51D9)
    # Program area: code-like runs separated by erased gaps.
    spans = [(0x00000, 0x0B400), (0x0C000, 0x16A80), (0x18000, 0x1F1F0),
             (0x20000, 0x2B7C0), (0x30000, 0x33100), (0x36000, 0x3A9E0)]
    for start, end in spans:
        for i in range(start, end):
            image[i] = next(rnd)
    # A text header that reads like a version block.
    header = b"QM9 J738N5KT FW 2.00 stand-in image (not for real modules)\x00"
    image[0x100:0x100 + len(header)] = header
    # Top 16 KB: the module's resident loader (never written by a loader-mode update).
    for i in range(0x3C000, 0x3F000):
        image[i] = next(rnd)
    loader = b"QM9 LOADER 1.00\x00"
    image[0x3C000:0x3C000 + len(loader)] = loader
    # Reset vector at 0xFFFFFFFC: the loader's entry point.
    image[SIZE - 4:SIZE] = struct.pack("<I", 0xFFFFC100)
    with open(path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/firmware/qm9_standin.bin")
