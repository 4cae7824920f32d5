#!/usr/bin/env python3
"""The service worker's list of site files: what the site folder holds, but
hidden files and the worker itself; a cache name that any change renews."""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "make_service_worker.py")
TEMPLATE = os.path.join(HERE, "service_worker.js")


class ServiceWorkerListTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.site = os.path.join(self.dir.name, "site")
        for name, text in [("index.html", "<p>"), ("game.wasm", "\0asm"), ("icons/a b.png", "png"),
                           (".hidden", "x"), (".git/config", "x"), ("service-worker.js", "old"),
                           ("index.html.gz", "gz"), ("index.html.br", "br")]:
            path = os.path.join(self.site, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

    def tearDown(self):
        self.dir.cleanup()

    def build(self, version="1.1", template=TEMPLATE, left_out=()):
        out = os.path.join(self.site, "service-worker.js")
        leave = [arg for name in left_out for arg in ("--leave-out", name)]
        subprocess.run([sys.executable, TOOL, "--site", self.site, "--version", version, "--template", template,
                        "--output", out, *leave], check=True, capture_output=True)
        with open(out) as f:
            script = f.read()
        return json.loads(re.search(r"const kBuild = (\{.*?\n\});", script, re.S).group(1)), script

    def test_every_file_but_hidden_ones_compressed_copies_and_the_worker(self):
        build, script = self.build()
        self.assertEqual(build["files"], {
            "game.wasm": hashlib.sha256(b"\0asm").hexdigest(),
            "icons/a b.png": hashlib.sha256(b"png").hexdigest(),
            "index.html": hashlib.sha256(b"<p>").hexdigest(),
        })
        self.assertNotIn("const kBuild = null", script)
        self.assertTrue(script.startswith("// "), "the template's text stays around the list")

    def test_files_left_out_are_neither_listed_nor_hashed(self):
        whole = self.build()[0]
        build = self.build(left_out=["icons/a b.png"])[0]
        self.assertEqual(sorted(build["files"]), ["game.wasm", "index.html"])
        self.assertNotEqual(build["cache"], whole["cache"])
        with open(os.path.join(self.site, "icons/a b.png"), "a") as f:
            f.write("changed")
        self.assertEqual(self.build(left_out=["icons/a b.png"])[0]["cache"], build["cache"],
                         "a file left out makes no new build")

    def test_the_cache_name_follows_version_and_contents(self):
        first = self.build()[0]["cache"]
        self.assertRegex(first, r"^virpeloka-1\.1-[0-9a-f]{16}$")
        self.assertEqual(self.build()[0]["cache"], first, "the same site, the same name")
        self.assertTrue(self.build("1.2")[0]["cache"].startswith("virpeloka-1.2-"))
        with open(os.path.join(self.site, "index.html"), "a") as f:
            f.write("changed")
        self.assertNotEqual(self.build()[0]["cache"], first, "a changed file, a new cache")

    def test_a_template_without_its_line_is_refused(self):
        template = os.path.join(self.dir.name, "template.js")
        with open(template, "w") as f:
            f.write("'use strict';\n")
        with self.assertRaises(subprocess.CalledProcessError):
            self.build(template=template)


if __name__ == "__main__":
    unittest.main()
