#!/usr/bin/env bash
# Tests the source tarball that make dist made: a second make dist gives the
# same bytes and the .sha256 beside it holds, the tarball holds no build
# folder and no git data, its files are 644 (755 the programs) and its
# folders 755, and unpacked in a folder outside any git checkout, its own
# make test passes (there, test-dist has no commit to make a tarball from,
# and says so).
#
#   bash scripts/test-dist.sh build-dist/virpeloka-VERSION.tar.gz [JOBS]
#                                           (make test-dist, after make dist)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tarball="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
jobs="${2:-4}"
dist_dir="$(dirname "$tarball")"
name="$(basename "$tarball" .tar.gz)"
work="$(mktemp -d "${TMPDIR:-/tmp}/virpeloka-dist.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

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
# tar's listing: the mode, then the owner, ..., the name last.
odd_modes="$(tar -tvzf "$tarball" | awk '
  $1 ~ /^d/ && $1 != "drwxr-xr-x" { print }
  $1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { print }')"
if [ -n "$odd_modes" ]; then
  echo "FAILED: files not 644 or 755, folders not 755:" >&2
  printf '%s\n' "$odd_modes" >&2
  exit 1
fi
echo "ok: its files are 644 or 755, its folders 755"

# Outside the checkout: git finds no repository above the unpacked tree.
tar -xzf "$tarball" -C "$work"
if git -C "$work/$name" rev-parse --git-dir >/dev/null 2>&1; then
  echo "FAILED: $work is inside a git checkout" >&2
  exit 1
fi
echo "Running make test in the unpacked tarball, $work/$name"
make -C "$work/$name" --no-print-directory test JOBS="$jobs"
echo "ok: the unpacked tarball passes its own make test"
