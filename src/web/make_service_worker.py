#!/usr/bin/env python3
"""Writes the site's service worker: its script with the line of kBuild
filled in with the list of every file in the site folder (but hidden files,
precompressed copies, the worker itself and the files left out: those only
an online browser asks for, the manifest's screenshots for its install
dialog, which a player's first visit need not download), the SHA-256 digest of each,
and the name of the build, "virpeloka-VERSION-HASH" (HASH from the list, so
that any changed file makes a new cache; the worker adds its scope).

Usage: make_service_worker.py --site DIR --version VERSION --template service_worker.js
                              --output DIR/service-worker.js [--leave-out NAME]...
"""

import argparse
import hashlib
import json
import os

PLACEHOLDER = "const kBuild = null;  // the build's cache and files"


def site_files(site, output, left_out=()):
    """Every file under `site` by its path relative to it, '/' between folders,
    but the .gz and .br copies (the same bytes, as a host may send them) and
    the names in `left_out`."""
    names = []
    for folder, folders, files in os.walk(site):
        folders[:] = sorted(f for f in folders if not f.startswith("."))
        for name in files:
            path = os.path.join(folder, name)
            if name.startswith(".") or name.endswith((".gz", ".br")) or os.path.abspath(path) == os.path.abspath(output):
                continue
            name = os.path.relpath(path, site).replace(os.sep, "/")
            if name not in left_out:
                names.append(name)
    return sorted(names)


def build(site, version, output, left_out=()):
    """{"cache": name, "files": {name: digest}} of the site."""
    files = {}
    for name in site_files(site, output, left_out):
        with open(os.path.join(site, name), "rb") as f:
            files[name] = hashlib.sha256(f.read()).hexdigest()
    listing = "".join(f"{name} {digest}\n" for name, digest in files.items())
    build_hash = hashlib.sha256(listing.encode()).hexdigest()[:16]
    return {"cache": f"virpeloka-{version}-{build_hash}", "files": files}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--leave-out", action="append", default=[], metavar="NAME")
    args = parser.parse_args()
    if not os.path.isdir(args.site):
        raise SystemExit(f"{args.site}: not a folder")
    with open(args.template, encoding="utf-8") as f:
        script = f.read()
    if script.count(PLACEHOLDER) != 1:
        raise SystemExit(f"{args.template}: needs one line {PLACEHOLDER!r}")
    value = "const kBuild = " + json.dumps(build(args.site, args.version, args.output, args.leave_out), indent=1) + ";"
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(script.replace(PLACEHOLDER, value))


if __name__ == "__main__":
    main()
