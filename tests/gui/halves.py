#!/usr/bin/env python3
"""Compares the silhouettes of the scene in two pictures of equal size
(binary PPM files named as arguments): the pixels that are not the
viewer's background grey. The two halves of the split view draw the same
scene with different trees (so in different colours), and with linked
cameras their silhouettes agree up to a shift of a few pixels (the halves
need not start at the same offset from the crop).

Prints key=value lines for the shell tests:
  drawn_a, drawn_b  silhouette pixels in each picture
  differ            per mille of the silhouettes' union that only one has,
                    at the best shift of up to 6 pixels across, 3 down
"""
import sys

import numpy
from ppm import read_ppm_file


def mask(path):
    width, height, px = read_ppm_file(path)
    rgb = numpy.frombuffer(px, dtype=numpy.uint8).reshape(height, width, 3).astype(int)
    return numpy.abs(rgb - 51).max(axis=2) > 12


def main():
    a, b = mask(sys.argv[1]), mask(sys.argv[2])
    if a.shape != b.shape:
        sys.exit("halves.py: pictures of different sizes")
    h, w = a.shape
    inner = a[3:h - 3, 6:w - 6]
    best = None
    for dx in range(-6, 7):
        for dy in range(-3, 4):
            shifted = b[3 - dy:h - 3 - dy, 6 - dx:w - 6 - dx]
            union = int((inner | shifted).sum())
            value = 1000 * int((inner ^ shifted).sum()) // union if union else 0
            best = value if best is None else min(best, value)
    print(f"drawn_a={int(a.sum())}")
    print(f"drawn_b={int(b.sum())}")
    print(f"differ={best}")


if __name__ == "__main__":
    main()
