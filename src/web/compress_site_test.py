#!/usr/bin/env python3
"""The precompressed copies: one .gz (and .br) beside each text file that
decodes to it, the same bytes each time, none for images, none left for a
file that is gone."""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compress_site as tool  # noqa: E402


class CompressSiteTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.site = self.dir.name
        for name, data in [("index.html", b"<p>" * 500), ("NOTICE", b"licence " * 300), ("icon.png", b"\x89PNG" * 300),
                           ("tiny.js", b"x"), ("gone.css.gz", b"stale")]:
            with open(os.path.join(self.site, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        self.dir.cleanup()

    def test_copies_beside_text_files(self):
        brotli = shutil.which("brotli")
        tool.compress(self.site, brotli)
        names = sorted(os.listdir(self.site))
        expected = ["NOTICE", "NOTICE.gz", "icon.png", "index.html", "index.html.gz", "tiny.js"]
        if brotli:
            expected += ["NOTICE.br", "index.html.br"]
        self.assertEqual(names, sorted(expected), "no copy of an image, of a file too small, of a file gone")
        for name in ("index.html", "NOTICE"):
            with open(os.path.join(self.site, name), "rb") as f:
                data = f.read()
            with open(os.path.join(self.site, name + ".gz"), "rb") as f:
                packed = f.read()
            self.assertEqual(gzip.decompress(packed), data)
            if brotli:
                decoded = subprocess.run([brotli, "-d", "-c", os.path.join(self.site, name + ".br")],
                                         check=True, stdout=subprocess.PIPE).stdout
                self.assertEqual(decoded, data)
        with open(os.path.join(self.site, "index.html.gz"), "rb") as f:
            first = f.read()
        tool.compress(self.site, brotli)
        with open(os.path.join(self.site, "index.html.gz"), "rb") as f:
            self.assertEqual(f.read(), first, "the same bytes every build")


if __name__ == "__main__":
    unittest.main()
