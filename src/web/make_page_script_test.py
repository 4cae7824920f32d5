#!/usr/bin/env python3
"""The page's start script made of its modules: each module once, after the
modules it imports, in a scope of its own; dynamic imports left alone; every
form the tool does not take refused rather than bundled wrongly."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "make_page_script.py")

# A module graph with a shared import (shared.js by both entry.js and
# b.js) and the same top-level name (`local`) in three modules.
kModules = {
    "entry.js": "import { a } from './a.js';\nimport { b, kB } from './b.js';\n"
                "const local = /** @type {string} */ ('entry');\n"
                "globalThis.result = [a(), b(), kB, local].join(' ');\n"
                "globalThis.later = () => import('./later.js');\n",
    "a.js": "// A module's comment.\nimport { shared } from './shared.js';\nconst local = 'a';\n\n"
            "/**\n * Its function's comment.\n * @returns {string} */\n"
            "export function a() { return `${local}:${shared()}`; }  // beside code\n",
    "b.js": "import { shared } from './shared.js';\nconst local = 'b';\n"
            "/** @param {import('./a.js').A} x */\n"
            "export async function unused() {}\n"
            "export const kB = 'kB';\nexport function b() { return `${local}:${shared()}`; }\n",
    "shared.js": "let calls = 0;\nexport function shared() { return ++calls; }\n",
}


class PageScriptTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.write(kModules)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, modules):
        for name, text in modules.items():
            with open(os.path.join(self.dir.name, name), "w") as f:
                f.write(text)

    def bundle(self, start=None):
        out = os.path.join(self.dir.name, "out.js")
        done = subprocess.run([sys.executable, TOOL, "--entry", os.path.join(self.dir.name, "entry.js"),
                               "--output", out] + (["--start", start] if start else []),
                              capture_output=True, text=True)
        if done.returncode != 0:
            return None, done.stderr
        with open(out) as f:
            return f.read(), done.stderr

    def test_each_module_once_after_its_imports(self):
        script, _ = self.bundle()
        starts = [script.index(f"// {name}\n") for name in ("shared.js", "a.js", "b.js", "entry.js")]
        self.assertEqual(starts, sorted(starts))
        self.assertEqual(script.count("// shared.js\n"), 1)
        self.assertNotRegex(script, r"(?m)^\s*(import|export)\b(?!\s*\()")
        self.assertIn("import('./later.js')", script, "a dynamic import stays")
        self.assertNotIn("comment.", script)
        self.assertNotIn("\n\n", script)
        self.assertIn("// beside code", script)
        self.assertIn("/** @type {string} */ ('entry')", script, "code beside a comment stays whole")

    @unittest.skipUnless(shutil.which("node"), "needs node to run the script")
    def test_the_script_runs_as_the_modules_do(self):
        script, _ = self.bundle()
        done = subprocess.run(["node", "--input-type=module", "-e", script + "\nconsole.log(globalThis.result);"],
                              capture_output=True, text=True, check=True)
        # One shared module: its counter goes on from a's call to b's.
        self.assertEqual(done.stdout.strip(), "a:1 b:2 kB entry")

    @unittest.skipUnless(shutil.which("node"), "needs node to run the script")
    def test_with_start_the_entry_runs_only_when_the_script_calls_it(self):
        self.write({"entry.js": "import { a } from './a.js';\nglobalThis.imported = true;\n"
                                "export function start() { globalThis.result = `started ${a()}`; }\n"})
        script, _ = self.bundle(start="start")
        self.assertTrue(script.startswith("'use strict';\n"))
        self.assertTrue(script.endswith("module_entry.start();\n}\n"))
        # A classic script, strict as a module is, that leaves no global name.
        done = subprocess.run(["node", "-e", script + "\nconsole.log(globalThis.result, typeof module_entry);"],
                              capture_output=True, text=True, check=True)
        self.assertEqual(done.stdout.strip(), "started a:1 undefined")
        self.assertIsNone(self.bundle(start="missing")[0], "an entry without the export is refused")

    def test_forms_it_does_not_take_are_refused(self):
        cases = [
            ("import * as all from './a.js';\n", "an import in a form"),
            ("import a from './a.js';\n", "an import in a form"),
            ("import { a as other } from './a.js';\n", "cannot take the import"),
            ("import { a } from './a.js'; import { b } from './b.js';\n", "an import in a form"),
            ("import { a } from './a.js';\nexport default a;\n", "an export other"),
            ("import { a } from './a.js';\nexport { a };\n", "an export other"),
            ("import { nothing } from './a.js';\n", "exports no nothing"),
            ("/* a\n comment */ const code = 1;\n", "code after a block comment's end"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.write({"entry.js": text})
                script, error = self.bundle()
                self.assertIsNone(script)
                self.assertIn(message, error)

    def test_a_cycle_is_refused(self):
        self.write({"shared.js": "import { a } from './a.js';\nexport function shared() { return a; }\n"})
        script, error = self.bundle()
        self.assertIsNone(script)
        self.assertIn("cycle", error)


if __name__ == "__main__":
    unittest.main()
