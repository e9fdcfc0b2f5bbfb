#!/usr/bin/env python3
"""Measures what the tree views change, on a binary PPM (P6) read from stdin.

Prints key=value lines for test_explore.sh:
  drawn   pixels that are not the viewer's grey background (51, 51, 51)
  hues    hue sectors (of 24) that hold at least 1% of the clearly coloured
          drawn pixels: a flat tint over the textured maze gives few, the
          random group colours many
  mean    mean brightness (0-255) of the drawn pixels
  white   (almost) white pixels: the panel's text
  magenta pure magenta pixels: the ray view's ray and hit triangle, drawn
          unlit over everything (the lit, textured maze never gets there)
"""
import colorsys
import sys
from ppm import read_ppm


def main():
    _, _, px = read_ppm(sys.stdin.buffer.read())
    drawn = white = coloured = magenta = 0
    total_value = 0
    sectors = [0] * 24
    for i in range(0, len(px), 3):
        r, g, b = px[i], px[i + 1], px[i + 2]
        if r >= 235 and g >= 235 and b >= 235:
            white += 1
        if r >= 230 and g <= 40 and b >= 230:
            magenta += 1
        if abs(r - 51) <= 2 and abs(g - 51) <= 2 and abs(b - 51) <= 2:
            continue
        drawn += 1
        total_value += (r + g + b) / 3
        h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
        if s >= 0.3 and v >= 0.2:
            coloured += 1
            sectors[int(h * 24) % 24] += 1
    hues = sum(1 for n in sectors if coloured and n * 100 >= coloured)
    print(f"drawn={drawn}")
    print(f"hues={hues}")
    print(f"mean={int(total_value / drawn) if drawn else 0}")
    print(f"white={white}")
    print(f"magenta={magenta}")


main()
