#!/usr/bin/env python3
"""Counts the pixels of a binary PPM (P6) read from stdin that lie on the
cost view's colour scale (viridis: the straight lines between its colours
at 0, 0.1, ..., 1, as explore/cost_image.cpp draws them), every second
pixel of every second row.

Prints key=value lines for the shell tests:
  total     pixels looked at
  scale     of them, within a few units of the scale
  spread    how far along the scale they reach: the difference between the
            largest and the smallest position (0 to 100) among them
"""
import sys
from ppm import read_ppm


STOPS = [(0x44, 0x01, 0x54), (0x48, 0x24, 0x75), (0x41, 0x44, 0x87), (0x35, 0x5f, 0x8d),
         (0x2a, 0x78, 0x8e), (0x21, 0x91, 0x8c), (0x22, 0xa8, 0x84), (0x44, 0xbf, 0x70),
         (0x7a, 0xd1, 0x51), (0xbd, 0xdf, 0x26), (0xfd, 0xe7, 0x25)]
NEAR = 6 * 6 * 3  # squared distance: a few units in each channel


def place(colour, cache={}):
    """The position (0 to 100) on the scale of the nearest point, or None."""
    if colour in cache:
        return cache[colour]
    best, where = None, None
    for k in range(10):
        a, b = STOPS[k], STOPS[k + 1]
        d = [b[i] - a[i] for i in range(3)]
        w = [colour[i] - a[i] for i in range(3)]
        f = max(0.0, min(1.0, sum(d[i] * w[i] for i in range(3)) / sum(x * x for x in d)))
        dist = sum((w[i] - f * d[i]) ** 2 for i in range(3))
        if best is None or dist < best:
            best, where = dist, 10 * (k + f)
    cache[colour] = where if best <= NEAR else None
    return cache[colour]


def main():
    width, height, pixels = read_ppm(sys.stdin.buffer.read())
    total = on = 0
    low, high = 100.0, 0.0
    for y in range(0, height, 2):
        row = y * width * 3
        for x in range(0, width, 2):
            i = row + 3 * x
            total += 1
            p = place((pixels[i], pixels[i + 1], pixels[i + 2]))
            if p is not None:
                on += 1
                low, high = min(low, p), max(high, p)
    print(f"total={total}")
    print(f"scale={on}")
    print(f"spread={int(max(0.0, high - low))}")


if __name__ == "__main__":
    main()
