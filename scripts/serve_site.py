#!/usr/bin/env python3
"""Serves the built site as a static host does (`make serve`): each file's
precompressed copy (NAME.br, else NAME.gz, as the build writes them) to a
browser that accepts it, with Vary: Accept-Encoding; validators (ETag,
Last-Modified) and 304 answers; cache lifetimes: the page and the service
worker revalidated at every load (Cache-Control: no-cache, so that a new
build is seen at once), the other files kept a day. A malformed request
path is answered 400; nothing outside the folder is served.

Prints "Serving http://HOST:PORT/" once it listens (with --port 0 the
system picks a free port).

Usage: serve_site.py --directory SITE [--bind 127.0.0.1] [--port 8000]
"""

import argparse
import email.utils
import hashlib
import http.server
import os
import sys
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".json": "application/json",
    ".bin": "application/octet-stream",
}
# Files a new build changes under the same name and that name the others.
REVALIDATED = ("index.html", "service-worker.js")
# How long the other files are kept: a day, in seconds.
kLifetime = 86400
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def accepted(header):
    """The content codings `header` (Accept-Encoding) accepts, q=0 left out."""
    codings = set()
    for part in (header or "").split(","):
        name, _, params = part.strip().partition(";")
        q = params.strip()
        if q.startswith("q=") and float(q[2:] or 0) == 0:
            continue
        if name:
            codings.add(name.strip().lower())
    return codings


class SiteHandler(http.server.BaseHTTPRequestHandler):
    """Answers GET and HEAD from the site folder."""
    server_version = "virpeloka-serve"
    protocol_version = "HTTP/1.1"
    directory = "."

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def answer(self, send_body):
        raw = urllib.parse.urlsplit(self.path).path
        try:
            if not valid_escapes(raw):
                raise ValueError(raw)
            path = urllib.parse.unquote(raw, errors="strict")
        except (UnicodeDecodeError, ValueError):
            self.send_error(400, "malformed path")
            return
        name = path.lstrip("/")
        if name == "" or name.endswith("/"):
            name += "index.html"
        root = os.path.realpath(self.directory)
        file = os.path.realpath(os.path.join(root, name))
        if not file.startswith(root + os.sep) or "\0" in name:
            self.send_error(403)
            return
        if not os.path.isfile(file):
            self.send_error(404)
            return
        sent, coding = file, None
        codings = accepted(self.headers.get("Accept-Encoding"))
        for candidate, suffix in ENCODINGS:
            if candidate in codings and os.path.isfile(file + suffix):
                sent, coding = file + suffix, candidate
                break
        stat = os.stat(sent)
        tag = '"%s"' % hashlib.sha1(f"{sent} {stat.st_size} {stat.st_mtime_ns}".encode()).hexdigest()[:20]
        lifetime = "no-cache" if os.path.basename(file) in REVALIDATED else f"max-age={kLifetime}"
        headers = {
            "Content-Type": TYPES.get(os.path.splitext(file)[1], "text/plain; charset=utf-8"),
            "Cache-Control": lifetime,
            "ETag": tag,
            "Last-Modified": email.utils.formatdate(stat.st_mtime, usegmt=True),
            "Vary": "Accept-Encoding",
        }
        if tag in [t.strip() for t in (self.headers.get("If-None-Match") or "").split(",")]:
            self.send_response(304)
            for key in ("Cache-Control", "ETag", "Vary"):
                self.send_header(key, headers[key])
            self.end_headers()
            return
        with open(sent, "rb") as f:
            body = f.read()
        self.send_response(200, size=len(body) if send_body else 0)
        for key, value in headers.items():
            self.send_header(key, value)
        if coding:
            self.send_header("Content-Encoding", coding)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def send_response(self, code, message=None, size=0):
        self.sent_size = size
        super().send_response(code, message)

    def log_request(self, code="-", size="-"):
        # One line a request: the path, the status and the body's bytes as sent.
        self.log_message('"%s" %s %s', self.requestline, str(code), getattr(self, "sent_size", 0))

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), format % args))


def valid_escapes(path):
    """Whether every % in `path` starts a two-digit hex escape."""
    i = path.find("%")
    while i >= 0:
        if len(path) < i + 3 or any(c not in "0123456789abcdefABCDEF" for c in path[i + 1:i + 3]):
            return False
        i = path.find("%", i + 3)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--directory", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--quiet", action="store_true", help="no line for each request")
    args = parser.parse_args()
    if not os.path.isdir(args.directory):
        sys.exit(f"serve_site.py: {args.directory}: not a folder")
    SiteHandler.directory = args.directory
    if args.quiet:
        SiteHandler.log_message = lambda *_: None
    server = http.server.ThreadingHTTPServer((args.bind, args.port), SiteHandler)
    host, port = server.server_address[:2]
    print(f"Serving http://{host}:{port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
