#!/usr/bin/env python3
"""Writes the program icon (64x64 PNG): a chip with an arrow, reproducible.

With --hicolor DIR, also the icons of the installed programs in the icon
theme's sizes: DIR/<n>x<n>/apps/qm9update.png and qm9update-station.png
(the station window: a tray of four chips), drawn from the same shapes with
4 x 4 samples a pixel.
"""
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


def station_pixel(x, y):
    # Four chips, each the program's chip at half size, the bodies green.
    colour = pixel((x % 32) * 2, (y % 32) * 2)
    return (24, 120, 60, 255) if colour == (24, 60, 140, 255) else colour


def sampled(shape, size, samples=4):
    # The 64-unit shape drawn at `size` pixels: each pixel the mean of
    # samples x samples points, colours weighted by their opacity.
    def draw(px, py):
        total = [0, 0, 0, 0]
        for i in range(samples):
            for j in range(samples):
                r, g, b, a = shape((px + (i + 0.5) / samples) * 64 / size, (py + (j + 0.5) / samples) * 64 / size)
                total = [total[0] + r * a, total[1] + g * a, total[2] + b * a, total[3] + a]
        alpha = total[3]
        if alpha == 0:
            return (0, 0, 0, 0)
        return tuple(round(c / alpha) for c in total[:3]) + (round(alpha / samples**2),)
    return draw


SIZES = (16, 24, 32, 48, 64, 128, 256)

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
        import os
        for n in SIZES:
            folder = os.path.join(sys.argv[2], "%dx%d" % (n, n), "apps")
            os.makedirs(folder, exist_ok=True)
            png(os.path.join(folder, "qm9update.png"), n, n, sampled(pixel, n))
            png(os.path.join(folder, "qm9update-station.png"), n, n, sampled(station_pixel, n))
    else:
        png(sys.argv[1] if len(sys.argv) > 1 else "resources/icons/qm9update.png", 64, 64, pixel)
