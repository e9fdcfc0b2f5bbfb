#!/usr/bin/env python3
"""Rows of text that a key or a start added to the window.

  text_rows.py BEFORE.ppm AFTER.ppm
prints key=value lines: added (white pixels in AFTER that are not white in
BEFORE), first and last (their topmost and lowest row, -1 without any),
right (their rightmost column, -1 without any), width,
counter (the topmost row of the frames counter's yellow in the bottom 60
rows of BEFORE, -1 without it) and height.
"""
import sys
from ppm import read_ppm


def white(p):
    return p[0] >= 235 and p[1] >= 235 and p[2] >= 235


def yellow(p):
    return p[0] >= 180 and p[1] >= 180 and p[2] <= 90


def main():
    w, h, a = read_ppm(open(sys.argv[1], "rb").read())
    w2, h2, b = read_ppm(open(sys.argv[2], "rb").read())
    assert (w, h) == (w2, h2)
    added, first, last, counter, right = 0, -1, -1, -1, -1
    for y in range(h):
        for x in range(w):
            i = 3 * (y * w + x)
            pa, pb = a[i:i + 3], b[i:i + 3]
            if white(pb) and not white(pa):
                added += 1
                first = y if first < 0 else first
                last = y
                right = max(right, x)
            if counter < 0 and y >= h - 60 and x < w // 2 and yellow(pa):
                counter = y
    print(f"added={added}\nfirst={first}\nlast={last}\ncounter={counter}\nheight={h}\n"
          f"right={right}\nwidth={w}")


main()
