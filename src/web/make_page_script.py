#!/usr/bin/env python3
"""Writes the page's start script as one file: the entry module and every
module it imports statically, each in a function scope of its own, in an
order where a module comes after those it imports. The browser then fetches
one script instead of a chain of imports, one round trip after another; the
sources stay modules (node --test imports them as they are). Dynamic
imports (`import('./x.js')`) stay as they are: those files load later, from
the site folder. Comments on lines of their own and blank lines are left
out of the script (a third of its bytes, on the way to the first frame);
a comment after code on its line stays.

Only the forms the page's modules use are taken, and anything else is an
error rather than a silently wrong script: `import { a, b } from './x.js';`
on a line of its own, and `export` before `function`, `async function`,
`class` or `const` at the start of a line.

With --start NAME the entry is a module like the others, and the script
ends by calling its export NAME: no module starts anything as it loads, the
script starts the page. That script is a classic one, strict and in a block
of its own (so that it declares no global), which the page runs where it
stands, as the parser reaches it, rather than after the whole page as a
module script runs.

Usage: make_page_script.py --entry DIR/page.js [--start NAME] --output FILE.js
"""

import argparse
import os
import re
import sys

IMPORT = re.compile(r"^import\s*\{([^}]*)\}\s*from\s*'(\./[A-Za-z0-9_]+\.js)';[ \t]*$", re.M)
ANY_IMPORT = re.compile(r"^[ \t]*import\b(?!\s*\()", re.M)
EXPORT = re.compile(r"^export\s+(?:(?:async\s+)?function\*?|class|const)\s+([A-Za-z_$][\w$]*)", re.M)
ANY_EXPORT = re.compile(r"^[ \t]*export\b[ \t]*", re.M)
NAME = re.compile(r"^[A-Za-z_$][\w$]*$")


class BundleError(Exception):
    """A module in a form this tool does not take, or imports in a cycle."""


def scope_name(path):
    """The name the bundle gives the exports of the module at `path`."""
    return "module_" + re.sub(r"\W", "_", os.path.splitext(os.path.basename(path))[0])


def read_module(path):
    """(imports as [(names, path)], exported names, text) of one module."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    imports = []
    for match in IMPORT.finditer(text):
        names = [name.strip() for name in match.group(1).split(",") if name.strip()]
        bad = [name for name in names if not NAME.match(name)]
        if bad or not names:
            raise BundleError(f"{path}: cannot take the import of {match.group(1).strip()!r}")
        imports.append((names, os.path.join(os.path.dirname(path), match.group(2))))
    if len(ANY_IMPORT.findall(text)) != len(imports):
        raise BundleError(f"{path}: an import in a form other than import {{ a }} from './x.js';")
    exports = EXPORT.findall(text)
    if len(ANY_EXPORT.findall(text)) != len(exports):
        raise BundleError(f"{path}: an export other than export function/class/const NAME")
    return imports, exports, text


def without_comments(text):
    """`text` without blank lines, lines that are a // comment and block
    comments that start a line and end one (JSDoc); a line with code beside
    a comment stays whole. The page's modules hold no multi-line strings,
    where such lines would be text."""
    kept = []
    in_block = False
    for line in text.split("\n"):
        bare = line.strip()
        if in_block:
            in_block = not bare.endswith("*/")
            if "*/" in bare and in_block:
                raise BundleError(f"code after a block comment's end: {bare!r}")
            continue
        if bare.startswith("/*") and "*/" not in bare:
            in_block = True
        elif not bare or bare.startswith("//") or (bare.startswith("/*") and bare.endswith("*/")
                                                    and bare.count("*/") == 1):
            continue
        else:
            kept.append(line)
    return "".join(line + "\n" for line in kept)


def bundle(entry, start=None):
    """The one script of `entry` and the modules it imports; with `start`,
    ending in a call of the entry's export of that name."""
    modules = {}
    order = []

    def visit(path, chain):
        path = os.path.normpath(path)
        if path in chain:
            raise BundleError("imports in a cycle: " + " -> ".join(chain + [path]))
        if path in modules:
            return
        modules[path] = read_module(path)
        for _, imported in modules[path][0]:
            visit(imported, chain + [path])
        order.append(path)

    visit(entry, [])
    parts = []
    for path in order:
        imports, exports, text = modules[path]
        for names, imported in imports:
            missing = [name for name in names if name not in modules[os.path.normpath(imported)][1]]
            if missing:
                raise BundleError(f"{path}: {os.path.basename(imported)} exports no {', '.join(missing)}")
        text = IMPORT.sub(
            lambda m: f"const {{ {', '.join(n.strip() for n in m.group(1).split(',') if n.strip())} }} = "
                      f"{scope_name(m.group(2))};", text)
        text = without_comments(ANY_EXPORT.sub("", text))
        name = os.path.basename(path)
        if path == os.path.normpath(entry) and start is None:
            parts.append(f"// {name}\n{{\n{text}}}\n")
        else:
            parts.append(f"// {name}\nconst {scope_name(path)} = (() => {{\n{text}"
                         f"return {{ {', '.join(exports)} }};\n}})();\n")
    if start is not None:
        if start not in modules[os.path.normpath(entry)][1]:
            raise BundleError(f"{entry}: exports no {start}")
        parts.append(f"{scope_name(entry)}.{start}();\n")
        return "'use strict';\n{\n" + "".join(parts) + "}\n"
    return "".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--entry", required=True)
    parser.add_argument("--start")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    try:
        script = bundle(args.entry, args.start)
    except (BundleError, OSError) as error:
        sys.exit(f"make_page_script.py: {error}")
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(script)


if __name__ == "__main__":
    main()
