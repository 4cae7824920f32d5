#!/usr/bin/env bash
# Cross-builds the Debian package the Debian way for each architecture of
# ARCHS (default: arm64 armhf), from the source package that make deb left
# in build-deb/: in a throwaway chroot of this machine's Debian release
# (mmdebstrap, removed at the end), apt-get build-dep -a ARCH -Pcross,nocheck,
# the host architecture's libc6-dev and libstdc++-12-dev as sbuild adds them,
# then dpkg-buildpackage -a ARCH -Pcross,nocheck; lintian --pedantic -I -E
# then finds nothing in each .changes. The packages land in
# build-deb/cross/. The machine's own dpkg gains no foreign architecture and
# no package but mmdebstrap.
#
#   bash scripts/cross-deb.sh               (after make deb; as root, or a
#   ARCHS=arm64 bash scripts/cross-deb.sh    user with user namespaces)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
archs="${ARCHS:-arm64 armhf}"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
dsc="$root/build-deb/virpeloka_$version.dsc"
if [ ! -f "$dsc" ]; then
  echo "$dsc is missing: run make deb first" >&2
  exit 1
fi
bash "$root/scripts/install-packages.sh" mmdebstrap lintian

out="$root/build-deb/cross"
rm -rf "$out"
mkdir -p "$out/source"
cp "$dsc" "$root/build-deb/virpeloka_${version%-*}.orig.tar.gz" \
  "$root/build-deb/virpeloka_$version.debian.tar.xz" "$out/source/"

toolchains=""
foreign=""
for arch in $archs; do
  toolchains="$toolchains,crossbuild-essential-$arch"
  foreign="$foreign,$arch"
done
# The steps inside the chroot, for each architecture; every log is kept.
cat >"$out/source/build.sh" <<SCRIPT
set -e
cd /build
dpkg-source -x virpeloka_$version.dsc src >/dev/null
for arch in $archs; do
  echo "Cross-building for \$arch"
  (cd src && apt-get build-dep -y -a \$arch -Pcross,nocheck ./ &&
    apt-get install -y libc6-dev:\$arch libstdc++-12-dev:\$arch &&
    dpkg-buildpackage -a \$arch -Pcross,nocheck -us -uc -b) >/build/\$arch.log 2>&1 ||
    { tail -n 30 /build/\$arch.log; exit 1; }
done
SCRIPT

suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
echo "Building in a throwaway $suite chroot (logs: build-deb/cross/*.log)"
DEBIAN_FRONTEND=noninteractive mmdebstrap --quiet --variant=buildd \
  --architectures="$(dpkg --print-architecture)$foreign" \
  --include="apt,dpkg-dev,fakeroot${toolchains}" \
  --customize-hook='mkdir -p "$1/build"' \
  --customize-hook="sync-in $out/source /build" \
  --customize-hook='chroot "$1" sh /build/build.sh' \
  --customize-hook="sync-out /build $out" \
  "$suite" /dev/null

failed=0
for arch in $archs; do
  changes="$out/virpeloka_${version}_$arch.changes"
  report="$(lintian --pedantic -I -E "$changes" 2>&1 | grep -v 'root privileges' || true)"
  if [ -z "$report" ]; then
    echo "ok: $arch: $(dpkg-deb -f "$out/virpeloka_${version}_$arch.deb" Depends)"
  else
    echo "FAILED: lintian on $(basename "$changes"):" >&2
    echo "$report" >&2
    failed=1
  fi
done
exit "$failed"
