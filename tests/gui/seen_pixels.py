#!/usr/bin/env python3
"""Compares the picture drawn with everything (first PPM) with the one
drawn from the eye leaf's visible set (second PPM), both read from files.

Prints key=value lines for the shell tests:
  differ    pixels that differ clearly (a channel by more than 24), leaving
            out those where the second picture shows the eye leaf's portal
            outline (yellow) or the leak line (red), which only it draws
  touching  differing pixels with another differing pixel among their
            eight neighbours: a leaf the set missed leaves a patch; where
            two pieces of a wall from different leaves meet, the rasteriser
            may give a lone pixel on the seam to the piece left out
  outline   pixels of the portal outline's yellow in the second picture
            that the first does not have
"""
import sys
from ppm import read_ppm


def is_outline(p):
    r, g, b = p
    return r > 200 and 150 < g < 240 and b < 90


def is_leak(p):
    r, g, b = p
    return r > 200 and g < 60 and b < 60


def main():
    with open(sys.argv[1], "rb") as f:
        wa, ha, a = read_ppm(f.read())
    with open(sys.argv[2], "rb") as f:
        wb, hb, b = read_ppm(f.read())
    if (wa, ha) != (wb, hb):
        sys.exit("pictures of different sizes")
    at = lambda data, i: (data[3 * i], data[3 * i + 1], data[3 * i + 2])
    differ = set()
    outline = 0
    for i in range(wa * ha):
        pa, pb = at(a, i), at(b, i)
        if max(abs(x - y) for x, y in zip(pa, pb)) <= 24:
            continue
        if is_outline(pb):
            outline += 1
        elif not is_leak(pb):
            differ.add(i)
    touching = 0
    for i in differ:
        x, y = i % wa, i // wa
        if any((x + dx, y + dy) != (x, y) and 0 <= x + dx < wa and 0 <= y + dy < ha and
               (y + dy) * wa + x + dx in differ for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            touching += 1
    print(f"differ={len(differ)}")
    print(f"touching={touching}")
    print(f"outline={outline}")


main()
