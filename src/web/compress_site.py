#!/usr/bin/env python3
"""Writes a precompressed copy beside every text file of the site folder:
NAME.gz (gzip -9, no name or time, so the same bytes every build) and,
where a brotli program is at hand, NAME.br (brotli -q 11), for hosts that
send them as they are (nginx gzip_static, Caddy's precompressed, `make
serve`). Copies whose file is gone are removed; a copy no smaller than its
file is not written.

Usage: compress_site.py --site DIR [--brotli PROGRAM]
"""

import argparse
import gzip
import os
import shutil
import subprocess

# The site's text files; its PNG icons are compressed already.
TEXT = (".html", ".js", ".css", ".webmanifest", ".json", ".txt", ".svg")
COPIES = (".gz", ".br")


def is_text(name):
    return name == "NOTICE" or name.endswith(TEXT)


def compress(site, brotli):
    """Writes the copies; returns the names written."""
    written = []
    for name in sorted(os.listdir(site)):
        path = os.path.join(site, name)
        if name.endswith(COPIES):
            if not os.path.exists(path[:-3]):
                os.remove(path)
            continue
        if not os.path.isfile(path) or not is_text(name):
            continue
        with open(path, "rb") as f:
            data = f.read()
        copies = {".gz": gzip.compress(data, compresslevel=9, mtime=0)}
        if brotli:
            copies[".br"] = subprocess.run([brotli, "-c", "-q", "11", path], check=True,
                                           stdout=subprocess.PIPE).stdout
        for suffix, packed in copies.items():
            if len(packed) >= len(data):
                if os.path.exists(path + suffix):
                    os.remove(path + suffix)
                continue
            with open(path + suffix, "wb") as f:
                f.write(packed)
            written.append(name + suffix)
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--brotli", default=shutil.which("brotli"))
    args = parser.parse_args()
    compress(args.site, args.brotli)


if __name__ == "__main__":
    main()
