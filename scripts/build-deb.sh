#!/usr/bin/env bash
# Builds the Debian package build-deb/virpeloka_<version>_<arch>.deb with
# debhelper (dpkg-buildpackage -us -uc -b) from a copy of the tree in
# build-deb/src, since dpkg-buildpackage writes its results beside the tree it
# builds; then checks the package with lintian, which fails the build on any
# error or warning. Installs the Debian packages it needs when missing.
# DEB_BUILD_OPTIONS=nocheck leaves the tests out of the package's build.
#
#   bash scripts/build-deb.sh               (make deb)
#   JOBS=4 bash scripts/build-deb.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-deb"
jobs="${JOBS:-6}"

# debian/control's build dependencies, and lintian for the check.
bash "$root/scripts/install-packages.sh" --build-deps
bash "$root/scripts/install-packages.sh" lintian

# The version stands in debian/changelog alone; CMake reads it from there too.
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"

# The tree as the working copy has it (changes not yet committed included),
# without the build folders and whatever git ignores.
rm -rf "$out"
mkdir -p "$out/src"
# (A tree unpacked inside another's work tree, as make test-dist does, is
# copied whole.)
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$out/src"
else
  (cd "$root" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$out/src"
fi

echo "Building the Debian package in $out (log: build-deb/build.log)"
if ! (cd "$out/src" && dpkg-buildpackage -us -uc -b -j"$jobs") >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi

deb="$out/virpeloka_${version}_$(dpkg --print-architecture).deb"
echo "lintian $(lintian --print-version) on $(basename "$deb"):"
lintian --fail-on error,warning --display-info "$deb"
echo "lintian: no error, no warning"
echo "$deb"
