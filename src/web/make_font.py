#!/usr/bin/env python3
"""Turns a PC console font (PSF 1 or 2, optionally gzipped) of 8 x 16 glyphs in
code page 437 order into the page's font file: 256 glyphs of 16 rows, one byte
a row, the leftmost dot in bit 7 (4,096 bytes).

Usage: make_font.py FONT.psf[.gz] OUT.bin

The font's Unicode table, when it has one, must place every printable code of
code page 437 on the glyph of that code, so that a font in another order is
refused instead of drawn wrongly.
"""

import gzip
import struct
import sys

GLYPHS = 256
ROWS = 16


def read_font(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:2] == b"\x36\x04":  # PSF 1
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        start, width, size = 4, 8, height
        table = data[start + count * size:] if mode & 2 else b""
        return read_glyphs(data, start, count, size, width, height), psf1_table(table, count)
    if data[:4] == b"\x72\xb5\x4a\x86":  # PSF 2
        _, start, flags, count, size, height, width = struct.unpack("<7I", data[4:32])
        table = data[start + count * size:] if flags & 1 else b""
        return read_glyphs(data, start, count, size, width, height), psf2_table(table, count)
    raise SystemExit(f"{path}: not a PSF font")


def read_glyphs(data, start, count, size, width, height):
    if width != 8 or height != ROWS or count < GLYPHS:
        raise SystemExit(f"need {GLYPHS} glyphs of 8 x {ROWS}, found {count} of {width} x {height}")
    return [data[start + i * size:start + i * size + ROWS] for i in range(GLYPHS)]


def psf1_table(table, count):
    values = struct.unpack(f"<{len(table) // 2}H", table[:len(table) // 2 * 2])
    glyphs, current = [], set()
    for v in values:
        if v == 0xFFFF:
            glyphs.append(current)
            current = set()
        elif v != 0xFFFE:
            current.add(v)
    return glyphs[:count]


def psf2_table(table, count):
    glyphs = []
    for entry in table.split(b"\xff")[:count]:
        single = entry.split(b"\xfe")[0]
        glyphs.append({ord(c) for c in single.decode("utf-8", "replace")})
    return glyphs


def check_order(table):
    if not table:
        return
    for code in list(range(32, 127)) + list(range(128, 256)):
        expected = ord(bytes([code]).decode("cp437"))
        if code >= len(table) or expected not in table[code]:
            raise SystemExit(f"glyph {code} is not U+{expected:04X}: not a code page 437 font")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    glyphs, table = read_font(sys.argv[1])
    check_order(table)
    with open(sys.argv[2], "wb") as f:
        f.write(b"".join(glyphs))


if __name__ == "__main__":
    main()
