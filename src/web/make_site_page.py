#!/usr/bin/env python3
"""Writes the site's index.html as one file that holds everything the first
frame needs: the style, the program's loader (game.js), the module
(game.wasm), the font and the page's start script, so that the first frame
waits for no second request.

The two binaries stand in <script type="application/octet-stream"> blocks,
which the parser keeps as raw text and never runs, in one of three forms.
"hex" (the default): two hex digits a byte, which the browser decodes
natively (Uint8Array.fromHex) in a tenth of the time a script loop takes;
gzip and brotli see the module's bytes whole and in their order (1.6 KB
more than the bare module under brotli). "bytes": each byte the character
of that code (U+0000 to U+00FF), with the few that HTML's raw text would
change escaped: NUL (read as U+FFFD), CR (read as LF), '<' (which could end
the block) and the escape '~' itself, each as '~' and the character 0x40
above: 0.3 KB more than the bare module, but decoded by a script loop.
"base64", the form one-file pages usually take: 7.5 KB more. The benchmark
loads all three; module_loader.js reads each.

The template's <link rel="stylesheet" href="NAME.css"> line becomes a <style>
block; its <script type="module" src="NAME.js"></script> line goes, and at
the end of the body, after the markup, stand the start script (a classic
script that ends by calling start(), so that it places the page as the
parser reaches it, before the first paint, and runs while the rest streams
in), the loader, then the two blocks, which the start script reads once the
page is parsed.

Usage: make_site_page.py --template index.html --style virpeloka.css
         --program game.js --module game.wasm --font vga-font.bin
         --script page_script.js [--form hex|bytes|base64] --output SITE/index.html
         [--policy FILE]

With --policy it also writes the Content-Security-Policy the page needs
(the hashes of its inline style and scripts) to FILE.
"""

import argparse
import base64
import hashlib
import re
import sys

FORMS = ("hex", "bytes", "base64")
kEscape = 0x7E  # '~'
kEscaped = frozenset([0x00, 0x0D, 0x3C, kEscape])
kShift = 0x40

STYLE_LINK = re.compile(r'^<link rel="stylesheet" href="[\w.-]+\.css">\n', re.M)
MODULE_TAG = re.compile(r'^<script type="module" src="[\w.-]+\.js"></script>\n', re.M)
BODY_END = "</body>"


class PageError(Exception):
    """A template or a part that this tool cannot put in one page."""


def escape_bytes(data):
    """`data` as raw-text characters: each byte its own code, but for the
    escaped four, written '~' and the code 0x40 above."""
    out = []
    for byte in data:
        if byte in kEscaped:
            out.append(chr(kEscape))
            out.append(chr(byte + kShift))
        else:
            out.append(chr(byte))
    return "".join(out)


def data_block(element_id, data, form):
    """A raw-text block that carries `data` in `form`."""
    if form == "hex":
        text = data.hex()
    elif form == "bytes":
        text = escape_bytes(data)
    else:
        text = base64.b64encode(data).decode("ascii")
    return (f'<script type="application/octet-stream" id="{element_id}" data-form="{form}">'
            f"{text}</script>\n")


def raw_text(name, text):
    """`text` checked for what would end or change a raw-text element."""
    lowered = text.lower()
    if "</script" in lowered or "</style" in lowered or "<!--" in text:
        raise PageError(f"{name}: holds a tag end or a comment start; it cannot stand inline")
    return text


def policy(style, program, script):
    """The Content-Security-Policy that lets the page run and nothing more:
    its inline style and two scripts by their SHA-256 hashes, compiling
    WebAssembly, the worker, the manifest and the icons from the site."""
    def digest(text):
        return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()
    return (f"default-src 'none'; script-src {digest(program)} {digest(script)} 'wasm-unsafe-eval'; "
            f"style-src {digest(style)}; worker-src 'self'; manifest-src 'self'; img-src 'self'; "
            "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")


def page(template, style, program, module, font, script, form="hex"):
    """The one page."""
    if len(STYLE_LINK.findall(template)) != 1 or len(MODULE_TAG.findall(template)) != 1 \
            or template.count(BODY_END) != 1:
        raise PageError("the template needs one stylesheet link, one module script tag and one </body>")
    text = STYLE_LINK.sub(lambda _: f"<style>{raw_text('style', style)}</style>\n", template)
    text = MODULE_TAG.sub("", text)
    tail = (f"<script>{raw_text('script', script)}</script>\n"
            + f"<script>{raw_text('program', program)}</script>\n"
            + data_block("vga-font", font, form) + data_block("game-wasm", module, form))
    return text.replace(BODY_END, tail + BODY_END)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for name in ("template", "style", "program", "module", "font", "script", "output"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--form", choices=FORMS, default="hex")
    parser.add_argument("--policy", help="a file to write the page's Content-Security-Policy in")
    args = parser.parse_args()

    def text(path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    def binary(path):
        with open(path, "rb") as f:
            return f.read()

    try:
        result = page(text(args.template), text(args.style), text(args.program), binary(args.module),
                      binary(args.font), text(args.script), args.form)
    except (PageError, OSError) as error:
        sys.exit(f"make_site_page.py: {error}")
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(result)
    if args.policy:
        with open(args.policy, "w", encoding="utf-8") as f:
            f.write(policy(text(args.style), text(args.program), text(args.script)) + "\n")


if __name__ == "__main__":
    main()
