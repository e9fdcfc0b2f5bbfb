#!/usr/bin/env python3
"""Counts the kinds of pixels in a binary PPM (P6) image read from stdin.

Prints key=value lines for the shell tests:
  total       pixels in the image
  background  the viewer's background, grey 0.2 (51, 51, 51)
  black       (almost) black: nothing drawn there
  red         the wireframe overlay's colour, pure red
  green       clearly green: green well above red and blue
  overlay     what translucent green drawn additively on the background can
              give: no channel below the background's, green the largest
              (dimly lit layers stay near grey, overlapping ones lighten
              towards white)
  other       neither background nor overlay
  colours     distinct colours among the pixels that are not background
  tints       the same, counted on a 4-bit-per-channel grid
"""
import sys
from ppm import read_ppm


def main():
    width, height, px = read_ppm(sys.stdin.buffer.read())
    counts = dict(total=width * height, background=0, black=0, red=0, green=0, overlay=0,
                  other=0)
    colours = set()
    tints = set()
    for i in range(0, len(px), 3):
        r, g, b = px[i], px[i + 1], px[i + 2]
        if abs(r - 51) <= 2 and abs(g - 51) <= 2 and abs(b - 51) <= 2:
            counts["background"] += 1
            continue
        colours.add((r, g, b))
        tints.add((r >> 4, g >> 4, b >> 4))
        if r < 8 and g < 8 and b < 8:
            counts["black"] += 1
        if r >= 250 and g <= 5 and b <= 5:
            counts["red"] += 1
        if g >= r + 20 and g >= b + 20:
            counts["green"] += 1
        if min(r, g, b) >= 49 and g >= max(r, b) - 2:
            counts["overlay"] += 1
        else:
            counts["other"] += 1
    counts["colours"] = len(colours)
    counts["tints"] = len(tints)
    for key, value in counts.items():
        print(f"{key}={value}")


main()
