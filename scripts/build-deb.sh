#!/usr/bin/env bash
# Builds the Debian source and binary packages in build-deb/ as a sponsor
# would: the upstream tarball of make dist becomes
# virpeloka_UPSTREAM.orig.tar.gz, is unpacked in build-deb/virpeloka-UPSTREAM/
# (its own debian/ the packaging), and dpkg-buildpackage
# -us -uc makes from it the .dsc, the debian.tar.xz, the .deb, the .buildinfo
# and the .changes (source format 3.0 (quilt)); then lintian checks them all
# through the .changes and fails the build on any error or warning (make
# test-deb looks for every tag, pedantic and experimental ones included).
# Installs the Debian packages it needs when missing.
# DEB_BUILD_OPTIONS=nocheck leaves the tests out of the package's build.
#
# The orig tarball is what make dist makes of the committed tree (HEAD):
# changes not committed, in debian/ too, are not in the packages. A tree that
# is no git checkout (an unpacked tarball) is its own release: it is packed
# the same way, without its build folders.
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

# The version stands in debian/changelog alone, "UPSTREAM-REVISION"; CMake
# reads the upstream version from there too.
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
upstream="${version%-*}"
source_dir="$out/virpeloka-$upstream"
orig="$out/virpeloka_$upstream.orig.tar.gz"

rm -rf "$out"
mkdir -p "$out"
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  make -C "$root" --no-print-directory dist >/dev/null
  cp "$root/build-dist/virpeloka-$upstream.tar.gz" "$orig"
else
  # Packed as make dist packs: sorted, owned by root, one time (the release
  # day of debian/changelog), modes 644 and 755, gzip without name or time.
  date="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)"
  (cd "$root" && find . -path './build*' -prune -o ! -type d -print0 | LC_ALL=C sort -z |
    tar -cf - --no-recursion --owner=0 --group=0 --numeric-owner --mtime="@$date" \
      --mode='u+rw,go+r,go-w,a-s' --transform="s|^\./|virpeloka-$upstream/|" --null -T -) |
    gzip -n -9 >"$orig"
fi
tar -xzf "$orig" -C "$out"

echo "Building the Debian packages in $out (log: build-deb/build.log)"
if ! (cd "$source_dir" && dpkg-buildpackage -us -uc -j"$jobs") >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi

changes="$out/virpeloka_${version}_$(dpkg --print-architecture).changes"
echo "lintian $(lintian --print-version) on $(basename "$changes") and what it lists:"
lintian --fail-on error,warning --display-info "$changes"
echo "lintian: no error, no warning"
ls "$out"/*.deb "$out"/*.dsc
