#!/usr/bin/env python3
"""Writes the two WAVE sounds of the desktop program (our own making):
Sound_ring5 (success: a rising three-note chime) and Sound_alarm1 (failure:
a low two-tone buzz). 16-bit mono PCM at 22,050 Hz, reproducible."""
import math
import struct
import sys
import wave

RATE = 22050


def tone(freq, seconds, volume=0.45, shape="sine"):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, i / (RATE * 0.01)) * min(1.0, (n - i) / (RATE * 0.03))
        if shape == "square":
            v = 1.0 if math.sin(2 * math.pi * freq * t) >= 0 else -1.0
            v *= 0.5
        else:
            v = math.sin(2 * math.pi * freq * t)
        out.append(int(32767 * volume * env * v))
    return out


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main(folder):
    ring = tone(880, 0.15) + tone(1175, 0.15) + tone(1568, 0.35)
    alarm = (tone(440, 0.25, shape="square") + tone(330, 0.25, shape="square")) * 3
    write(folder + "/Sound_ring5.wav", ring)
    write(folder + "/Sound_alarm1.wav", alarm)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/sounds")
