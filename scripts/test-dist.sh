#!/usr/bin/env bash
# Tests the source tarball that make dist made: a second make dist gives the
# same bytes and the .sha256 beside it holds, the tarball holds no build
# folder and no git data, and unpacked (in build-dist/unpacked/) it builds,
# passes make test-plain and makes the Debian package.
#
#   bash scripts/test-dist.sh build-dist/virpeloka-VERSION.tar.gz [JOBS]
#                                           (make test-dist, after make dist)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tarball="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
jobs="${2:-4}"
dist_dir="$(dirname "$tarball")"
name="$(basename "$tarball" .tar.gz)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cp "$tarball" "$work/first.tar.gz"
make -C "$root" --no-print-directory dist >/dev/null
cmp "$work/first.tar.gz" "$tarball"
echo "ok: make dist made the same bytes twice"
(cd "$dist_dir" && sha256sum --check --quiet "$name.tar.gz.sha256")
echo "ok: $name.tar.gz.sha256 holds"
if tar -tzf "$tarball" | grep -E "^$name/(build[^/]*|\.git)/"; then
  echo "FAILED: the tarball holds build folders or git data" >&2
  exit 1
fi
tar -tzf "$tarball" | grep -x "$name/debian/changelog" >/dev/null
echo "ok: the tarball holds the sources under $name/ and nothing built"

unpacked="$dist_dir/unpacked"
rm -rf "$unpacked"
mkdir -p "$unpacked"
tar -xzf "$tarball" -C "$unpacked"
echo "Building and testing the unpacked tarball in $unpacked/$name"
make -C "$unpacked/$name" --no-print-directory test-plain JOBS="$jobs"
# The tests have just run on this tree: the package's build leaves them out.
DEB_BUILD_OPTIONS=nocheck make -C "$unpacked/$name" --no-print-directory deb JOBS="$jobs"
version="$(dpkg-parsechangelog -l "$unpacked/$name/debian/changelog" -S Version)"
test -f "$unpacked/$name/build-deb/virpeloka_${version}_$(dpkg --print-architecture).deb"
echo "ok: the unpacked tarball builds, passes test-plain and makes the package"
