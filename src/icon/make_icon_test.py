#!/usr/bin/env python3
"""The icon tool: the palette read from its header in the forms C++ allows,
and icons that decode, have their size, are sharp and stay inside a mask."""

import gzip
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "make_icon.py")
PALETTE = os.path.join(HERE, "..", "console", "palette.h")
sys.path.insert(0, HERE)
import make_icon  # noqa: E402

LIGHT_RED = (0xFF, 0x55, 0x55)
BLACK = (0, 0, 0)


def fixture_font(path):
    """A gzipped PSF 1 font whose glyphs are blank but for "V" (a 3 x 2 dot
    block in rows 4 to 6) and "3" (one dot at row 9, column 7)."""
    glyphs = bytearray(256 * 16)
    for row in (4, 5, 6):
        glyphs[ord("V") * 16 + row] = 0b11000000
    glyphs[ord("3") * 16 + 9] = 0b00000001
    with gzip.open(path, "wb") as f:
        f.write(b"\x36\x04\x00\x10" + bytes(glyphs))


def decode_png(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB PNG with no filters."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, {}
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        crc = int.from_bytes(data[at + 8 + length:at + 12 + length], "big")
        assert zlib.crc32(kind + body) == crc, kind
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width, height = int.from_bytes(chunks[b"IHDR"][:4], "big"), int.from_bytes(chunks[b"IHDR"][4:8], "big")
    assert chunks[b"IHDR"][8:10] == b"\x08\x02"
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + 3 * width
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0
        rows.append([tuple(line[1 + 3 * x:4 + 3 * x]) for x in range(width)])
    return width, height, rows


class PaletteTest(unittest.TestCase):
    def read(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as f:
            f.write(text)
        try:
            return make_icon.read_palette(f.name)
        finally:
            os.unlink(f.name)

    def test_the_projects_header(self):
        palette = make_icon.read_palette(PALETTE)
        self.assertEqual(len(palette), 16)
        self.assertEqual(palette[0], BLACK)
        self.assertEqual(palette[6], (0xAA, 0x55, 0x00))
        self.assertEqual(palette[12], LIGHT_RED)

    def test_forms_of_the_table(self):
        colours = [(i * 16, i * 16 + 1, 255 - i) for i in range(16)]
        hexes = ", ".join("{0x%02X, 0x%02xu, %d}" % c for c in colours)
        named = ", ".join("Rgb{%d, %d, %d}" % c for c in colours)
        for text in [
            "// kPcPalette{1, 2, 3}: a comment first\nconstexpr std::array<Rgb, 16> kPcPalette{{%s}};" % hexes,
            "/* 99 */ inline constexpr std::array<Rgb, 16> kPcPalette = {\n  %s, // the last\n};" % named,
            "const Rgb kOther[] = {{1, 1, 1}};\nconstexpr std::array<Rgb, 16> kPcPalette{{%s}}; int x{7};" % hexes,
        ]:
            with self.subTest(text=text[:40]):
                self.assertEqual(self.read(text), colours)

    def test_refused_tables(self):
        sixteen = ", ".join(["{1, 2, 3}"] * 16)
        for text in [
            "constexpr std::array<Rgb, 16> kOther{{%s}};" % sixteen,              # no kPcPalette
            "constexpr std::array<Rgb, 16> kPcPalette{{%s, {4, 5, 6}}};" % sixteen,  # 17 colours
            "constexpr std::array<Rgb, 16> kPcPalette{{%s}};" % sixteen.replace("3", "256", 1),
            "constexpr std::array<Rgb, 16> kPcPalette{{%s" % sixteen,              # never ends
        ]:
            with self.subTest(text=text[-30:]), self.assertRaises(SystemExit):
                self.read(text)


class IconTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.font = os.path.join(self.dir.name, "font.psf.gz")
        fixture_font(self.font)

    def tearDown(self):
        self.dir.cleanup()

    def make(self, size, *extra, font=None):
        out = os.path.join(self.dir.name, f"icon-{size}{'-'.join(extra)}.png")
        subprocess.run([sys.executable, TOOL, "--font", font or self.font, "--palette", PALETTE,
                        "--size", str(size), *extra, "--output", out], check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()

    def lit(self, rows):
        return {(y, x) for y, row in enumerate(rows) for x, rgb in enumerate(row) if rgb != BLACK}

    def test_sizes_colours_and_whole_pixel_dots(self):
        # The fixture's lit dots, cut to their box, are 6 rows x 17 columns in
        # 9-dot cells: "V" at columns 0-1 of rows 0-2, "3" at column 16 of row
        # 5. One blank dot around them where it fits (19 x 19 dots); a
        # maskable icon's box inside 80 % of the size (its diagonal 18.03 dots).
        for size, maskable, scale in [(16, False, 0), (24, False, 1), (48, False, 2), (192, False, 10),
                                      (512, False, 26), (512, True, 22)]:
            with self.subTest(size=size, maskable=maskable):
                extra = ["--maskable"] if maskable else []
                if scale == 0:
                    # 17 columns do not fit in 16 pixels.
                    with self.assertRaises(subprocess.CalledProcessError):
                        self.make(size, *extra)
                    continue
                width, height, rows = decode_png(self.make(size, *extra))
                self.assertEqual((width, height), (size, size))
                self.assertEqual({rgb for row in rows for rgb in row}, {BLACK, LIGHT_RED})
                top, left = (size - 6 * scale) // 2, (size - 17 * scale) // 2
                expected = {(top + y, left + x) for y in range(3 * scale) for x in range(2 * scale)}
                expected |= {(top + 5 * scale + y, left + 16 * scale + x) for y in range(scale) for x in range(scale)}
                self.assertEqual(self.lit(rows), expected)
                if maskable:
                    centre = size / 2
                    for y, x in expected:
                        for cy, cx in [(y, x), (y + 1, x), (y, x + 1), (y + 1, x + 1)]:
                            self.assertLessEqual((cy - centre) ** 2 + (cx - centre) ** 2, (0.4 * size) ** 2)

    def test_the_same_bytes_every_time(self):
        self.assertEqual(self.make(64), self.make(64))
        self.assertNotEqual(self.make(64), self.make(64, "--maskable"))

    def test_refused_inputs(self):
        blank = os.path.join(self.dir.name, "blank.psf")
        with open(blank, "wb") as f:
            f.write(b"\x36\x04\x00\x10" + bytes(256 * 16))
        not_a_font = os.path.join(self.dir.name, "text.psf")
        with open(not_a_font, "w") as f:
            f.write("hello")
        for size, font in [(15, None), (5000, None), (64, blank), (64, not_a_font)]:
            with self.subTest(size=size, font=font), self.assertRaises(subprocess.CalledProcessError):
                self.make(size, font=font)


if __name__ == "__main__":
    unittest.main()
