#!/usr/bin/env python3
"""The one-file page: the template's style link and module tag replaced by
what they name, the parts after the markup, parts that cannot stand inline
refused, and a policy whose hashes are the inline parts' own."""

import base64
import hashlib
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_site_page as tool  # noqa: E402

TEMPLATE = """<!DOCTYPE html>
<head>
<link rel="stylesheet" href="virpeloka.css">
<script type="module" src="page.js"></script>
</head>
<body>
<main>markup</main>
</body>
"""


class SitePageTest(unittest.TestCase):
    def make(self, **parts):
        args = dict(template=TEMPLATE, style="main{}", program="var createVirpeloka=1;",
                    module=b"\0asm\r<~", font=b"\x01\x02", script="start();")
        args.update(parts)
        return tool.page(**args)

    def test_the_parts_stand_inline_after_the_markup(self):
        text = self.make()
        self.assertIn("<style>main{}</style>\n</head>", text)
        self.assertNotIn("src=", text)
        self.assertNotIn("href=", text)
        markup, tail = text.split("<main>markup</main>")
        # The start script first, where the parser runs it before the first
        # paint, then the loader, then the binaries that come last on a slow link.
        self.assertTrue(tail.startswith("\n<script>start();</script>\n<script>var createVirpeloka"), tail[:80])
        self.assertLess(tail.index("<script>var createVirpeloka"), tail.index('id="vga-font"'))
        self.assertLess(tail.index('id="vga-font"'), tail.index('id="game-wasm"'))
        self.assertTrue(tail.rstrip().endswith("</body>"))
        self.assertIn('data-form="hex">0061736d0d3c7e</script>', tail)
        self.assertIn('data-form="bytes">~@asm~M~|~\u00be</script>', self.make(form="bytes"))

    def test_what_would_end_a_block_or_a_template_without_its_tags_is_refused(self):
        for parts in [dict(program="a='</script>'"), dict(script="x<!--y"), dict(style="</style>"),
                      dict(template=TEMPLATE.replace('<link rel="stylesheet" href="virpeloka.css">\n', "")),
                      dict(template=TEMPLATE.replace("</body>", ""))]:
            with self.assertRaises(tool.PageError, msg=str(parts)):
                self.make(**parts)

    def test_the_policy_names_the_inline_parts_by_their_hashes(self):
        def digest(text):
            return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"
        policy = tool.policy("main{}", "var createVirpeloka=1;", "start();")
        self.assertIn(f"script-src {digest('var createVirpeloka=1;')} {digest('start();')} 'wasm-unsafe-eval'",
                      policy)
        self.assertIn(f"style-src {digest('main{}')};", policy)
        self.assertNotIn("unsafe-inline", policy)


if __name__ == "__main__":
    unittest.main()
