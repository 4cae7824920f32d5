#!/usr/bin/env python3
"""PLACEHOLDER for the icon tool: writes a valid PNG of the asked size.

Usage: make_icon.py --font FONT.psf[.gz] --palette PALETTE.h --size N
                    [--maskable] --output FILE.png

Stands in until the real tool, which draws the icon from the screen font and
the palette, takes its place at this path with this command line. This one
reads neither: it paints a blue square (the screen's background) with a
lighter frame, the frame left out with --maskable so that a mask may crop.
"""
import argparse
import struct
import zlib

BLUE = (0x00, 0x00, 0xAA, 0xFF)
FRAME = (0xAA, 0xAA, 0xAA, 0xFF)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size, maskable):
    frame = 0 if maskable else max(1, size // 16)
    rows = []
    for row in range(size):
        line = bytearray([0])  # filter: none
        for column in range(size):
            edge = min(row, column, size - 1 - row, size - 1 - column) < frame
            line.extend(FRAME if edge else BLUE)
        rows.append(bytes(line))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description="Draws the game's icon as a PNG.")
    parser.add_argument("--font", required=True)
    parser.add_argument("--palette", required=True)
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--maskable", action="store_true")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    if not 1 <= args.size <= 4096:
        parser.error("--size must be 1 to 4096")
    with open(args.output, "wb") as out:
        out.write(png(args.size, args.maskable))


if __name__ == "__main__":
    main()
