#!/usr/bin/env python3
"""Levels in a capture of the null sink (s16le stereo, 48 kHz), left channel.

    sink_levels.py CAPTURE FREQUENCY SOUND_END QUIET_START QUIET_END   (byte offsets)

prints four numbers: the RMS of the loudest 200 ms before SOUND_END; the
share, in percent, of the sound's energy at FREQUENCY (in the 10 ms blocks
that sound, so that a gap in the stream or several runs of one tone adding up
with any phase do not count against it); the share of those blocks, in
percent, from the first sound on; and the RMS from QUIET_START to QUIET_END
(-1 when that is shorter than half a second).
"""
import array
import math
import sys

RATE = 48000
WINDOW = RATE // 5
BLOCK = RATE // 100
SOUNDING = 500


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if len(x) else 0.0


def power_at(x, frequency):
    """Goertzel: the energy of x at one frequency, as a share of all of x's energy (1 for a pure tone there)."""
    w = 2 * math.cos(2 * math.pi * frequency / RATE)
    s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + w * s1 - s2, s1
    energy = sum(v * v for v in x)
    return 2 * (s1 * s1 + s2 * s2 - w * s1 * s2) / (len(x) * energy) if energy else 0.0


def main():
    data = open(sys.argv[1], 'rb').read()
    frequency = float(sys.argv[2])
    sound_end, quiet_start, quiet_end = (int(v) // 4 * 4 for v in sys.argv[3:6])

    def left(a, b):
        s = array.array('h')
        s.frombytes(data[max(0, a):max(0, b)])
        return s[0::2]

    sound = left(0, sound_end)
    starts = range(0, max(1, len(sound) - WINDOW + 1), WINDOW)
    best = max((rms(sound[i:i + WINDOW]) for i in starts), default=0.0)
    share = blocks = total = 0
    for i in range(0, len(sound) - BLOCK + 1, BLOCK):
        part = sound[i:i + BLOCK]
        if rms(part) < SOUNDING:
            if blocks:
                total += 1
            continue
        blocks += 1
        total += 1
        share += power_at(part, frequency)
    quiet = left(quiet_start, quiet_end)
    print(round(best), round(100 * share / max(1, blocks)), round(100 * blocks / max(1, total)),
          round(rms(quiet)) if len(quiet) >= RATE // 2 else -1)


main()
