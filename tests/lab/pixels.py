#!/usr/bin/env python3
"""Finds the pixels of one colour in a box of a window picture taken by xwd.

usage: pixels.py PICTURE.xwd red|green|blue|black X0 Y0 X1 Y1

A pixel counts when the named channel exceeds both others by at least 60, so
text drawn in that colour counts, smoothed edges included, and grey, black
and white never do; for black, when no channel exceeds 80, as in the core of
black text and never in a light background. Prints "COUNT MINX MINY MAXX
MAXY" of the pixels found in X0 <= x < X1, Y0 <= y < Y1 (the box is
"0 -1 -1 -1 -1" when none is).
"""

import struct
import sys

HEADER_FIELDS = 25
MARGIN = 60
DARK = 80


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack_from(">%dI" % HEADER_FIELDS, data, 0)
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bytes_per_line = header[7], header[12]
    masks = header[14:17]
    colours = header[19]
    start = header_size + 12 * colours
    pixel_size = bytes_per_line // width
    if pixel_size not in (3, 4):
        raise SystemExit(f"pixels.py: {pixel_size} bytes a pixel is not a true-colour picture")
    order = "little" if byte_order == 0 else "big"
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]

    def pixel(x, y):
        at = start + y * bytes_per_line + x * pixel_size
        value = int.from_bytes(data[at:at + pixel_size], order)
        return [(value & mask) >> shift for mask, shift in zip(masks, shifts)]

    return width, height, pixel


def main():
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    width, height, pixel = read_xwd(sys.argv[1])
    colour = sys.argv[2]
    if colour == "black":
        def counts(rgb):
            return max(rgb) <= DARK
    else:
        channel = ["red", "green", "blue"].index(colour)

        def counts(rgb):
            others = max(v for i, v in enumerate(rgb) if i != channel)
            return rgb[channel] - others >= MARGIN
    x0, y0, x1, y1 = (int(v) for v in sys.argv[3:7])
    x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, width), min(y1, height)

    count, box = 0, [x1, y1, -1, -1]
    for y in range(y0, y1):
        for x in range(x0, x1):
            if counts(pixel(x, y)):
                count += 1
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    if count == 0:
        box = [-1, -1, -1, -1]
    print(count, *box)


if __name__ == "__main__":
    main()
