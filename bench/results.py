#!/usr/bin/env python3
"""Keeps bench/RESULTS.md: each benchmark writes its own section there.

    python3 bench/results.py update "Section title" FILE.md

replaces the section headed "## Section title" (up to the next "## " heading)
with the heading and FILE.md's content, or appends it when there is none yet.
The other sections stay as they are, byte for byte.
"""
import os
import sys

RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "RESULTS.md")
PREAMBLE = (
    "# Benchmark results\n\n"
    "Written by `make bench` and `make bench-web`, each into its own sections;\n"
    "never edited by hand. `bench/run.sh` and `bench/web_bench.mjs` say how each\n"
    "figure is measured.\n"
)


def update(title, body):
    """Returns the file's new text with the section `title` holding `body`."""
    try:
        with open(RESULTS, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        text = PREAMBLE
    heading = "## " + title
    section = heading + "\n\n" + body.strip("\n") + "\n"
    lines = text.split("\n")
    start = next((i for i, line in enumerate(lines) if line == heading), None)
    if start is None:
        return text.rstrip("\n") + "\n\n" + section
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    before = "\n".join(lines[:start]).rstrip("\n")
    after = "\n".join(lines[end:]).strip("\n")
    return before + "\n\n" + section + ("\n" + after + "\n" if after else "")


def main(argv):
    if len(argv) != 4 or argv[1] != "update":
        sys.stderr.write('Usage: results.py update "Section title" FILE.md\n')
        return 2
    with open(argv[3], encoding="utf-8") as f:
        body = f.read()
    new_text = update(argv[2], body)
    with open(RESULTS + ".tmp", "w", encoding="utf-8") as f:
        f.write(new_text)
    os.replace(RESULTS + ".tmp", RESULTS)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
