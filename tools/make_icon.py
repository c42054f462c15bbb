#!/usr/bin/env python3
"""Writes the program icon (64x64 PNG): a chip with an arrow, reproducible."""
import struct
import sys
import zlib


def png(path, w, h, pixel):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def pixel(x, y):
    # Pins around a dark chip body, a white down arrow in the middle.
    body = 12 <= x < 52 and 12 <= y < 52
    pin = ((4 <= x < 12 or 52 <= x < 60) and (y - 14) % 8 < 4 and 14 <= y < 50) or \
          ((4 <= y < 12 or 52 <= y < 60) and (x - 14) % 8 < 4 and 14 <= x < 50)
    arrow = (28 <= x < 36 and 18 <= y < 36) or (36 <= y < 46 and abs(x - 31.5) < (46 - y))
    if body and arrow:
        return (255, 255, 255, 255)
    if body:
        return (24, 60, 140, 255)
    if pin:
        return (170, 170, 170, 255)
    return (0, 0, 0, 0)


if __name__ == "__main__":
    png(sys.argv[1] if len(sys.argv) > 1 else "resources/icons/qm9update.png", 64, 64, pixel)
