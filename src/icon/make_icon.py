#!/usr/bin/env python3
"""Draws the game's icon: the glyphs "V3" of the PC console font in 9-dot
text cells, in the title's light red on black, every font dot a square of
whole pixels, centred on a square PNG of SIZE x SIZE. The same inputs give
the same bytes.

Usage: make_icon.py --font FONT.psf[.gz] --palette palette.h --size N
                    [--maskable] --output FILE.png

The palette is read from the C++ header that holds the PC's colours as
kPcPalette, 16 colours of three channels. A maskable icon keeps its glyphs
inside the circle that every launcher's mask leaves (80 % of the size).
"""

import argparse
import math
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from make_font import ROWS, check_order, read_font  # noqa: E402

TEXT = b"V3"
FOREGROUND = 12  # light red, the colour of the game's title
BACKGROUND = 0   # black
GLYPH_WIDTH = 8
# The VGA's text cells are 9 dots wide: a letter's ninth column stays blank,
# which keeps the two glyphs apart as on the game's screen.
CELL_WIDTH = 9
# Blank dots around the text in an icon that no mask cuts, where it has room.
MARGIN_DOTS = 1
# A launcher's mask may cut everything outside the circle of this fraction of
# the icon's size around its centre.
MASKABLE_SAFE_DIAMETER = 0.8
MIN_SIZE, MAX_SIZE = 16, 4096


def read_palette(path):
    """The 16 (red, green, blue) colours of kPcPalette in a C++ header."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    name = re.search(r"\bkPcPalette\b", text)
    if not name:
        raise SystemExit(f"{path}: no kPcPalette")
    start = text.find("{", name.end())
    if start < 0:
        raise SystemExit(f"{path}: kPcPalette has no initialiser")
    depth, end = 0, start
    for end in range(start, len(text)):
        depth += {"{": 1, "}": -1}.get(text[end], 0)
        if depth == 0:
            break
    if depth != 0:
        raise SystemExit(f"{path}: kPcPalette's initialiser does not end")
    numbers = [int(n, 0) for n in re.findall(r"\b(0[xX][0-9a-fA-F]+|[1-9][0-9]*|0)[uU]?\b", text[start:end])]
    if len(numbers) != 16 * 3 or any(n > 255 for n in numbers):
        raise SystemExit(f"{path}: kPcPalette needs 16 colours of three channels 0 to 255, "
                         f"found {len(numbers)} numbers")
    return [tuple(numbers[i:i + 3]) for i in range(0, len(numbers), 3)]


def dots(glyphs):
    """The text's lit dots as rows of booleans, cut to their bounding box."""
    rows = [[x < GLYPH_WIDTH and bool(glyphs[code][y] & (0x80 >> x)) for code in TEXT for x in range(CELL_WIDTH)]
            for y in range(ROWS)]
    lit_rows = [y for y, row in enumerate(rows) if any(row)]
    lit_columns = [x for x in range(len(rows[0])) if any(row[x] for row in rows)]
    if not lit_rows:
        raise SystemExit("the font's glyphs for the icon are blank")
    return [row[lit_columns[0]:lit_columns[-1] + 1] for row in rows[lit_rows[0]:lit_rows[-1] + 1]]


def layout(size, width, height, maskable):
    """The dot's size in whole pixels and the dots' top-left corner, centred."""
    if maskable:
        room = size * MASKABLE_SAFE_DIAMETER / math.hypot(width, height)
    else:
        room = size / (max(width, height) + 2 * MARGIN_DOTS)
        if room < 1:
            room = size / max(width, height)  # the smallest icons need every pixel
    scale = int(room)
    if scale < 1:
        raise SystemExit(f"an icon of {size} px is too small for {width} x {height} dots")
    return scale, (size - height * scale) // 2, (size - width * scale) // 2


def draw(glyphs, palette, size, maskable):
    """The icon's rows of RGB bytes."""
    lit = dots(glyphs)
    scale, top, left = layout(size, len(lit[0]), len(lit), maskable)
    background = bytes(palette[BACKGROUND])
    foreground = bytes(palette[FOREGROUND])
    rows = [background * size] * size
    for y, row in enumerate(lit):
        middle = b"".join((foreground if on else background) * scale for on in row)
        line = background * left + middle + background * (size - left - len(row) * scale)
        for dy in range(scale):
            rows[top + y * scale + dy] = line
    return rows


def png(size, rows):
    """An 8-bit RGB PNG of the rows, no filter, deflated at level 9."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--font", required=True, help="a PSF font of 8 x 16 glyphs in code page 437 order")
    parser.add_argument("--palette", required=True, help="the C++ header that holds kPcPalette")
    parser.add_argument("--size", required=True, type=int, help="the icon's width and height in pixels")
    parser.add_argument("--maskable", action="store_true", help="keep the glyphs inside a launcher's mask")
    parser.add_argument("--output", required=True, help="the PNG file to write")
    args = parser.parse_args(argv)
    if not MIN_SIZE <= args.size <= MAX_SIZE:
        parser.error(f"--size must be {MIN_SIZE} to {MAX_SIZE}")
    glyphs, table = read_font(args.font)
    check_order(table)
    data = png(args.size, draw(glyphs, read_palette(args.palette), args.size, args.maskable))
    with open(args.output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
