#!/usr/bin/env bash
# Tests the packages that scripts/build-deb.sh built: lintian with every tag
# (pedantic, info and experimental ones) on the .changes, the .dsc and the
# .deb, and reuse lint on the files of the orig tarball; then, without touching the machine's own dpkg database, installs it with dpkg into a throwaway root
# (dpkg --root, an empty database of its own, dependencies not checked
# there), checks what it holds, plays the redirected walk of tests/fixtures
# with its game (debian/tests/redirected-walk, the autopkgtest) and removes it
# again with dpkg -r; on the way its AppStream metadata is validated as a
# software centre reads the tree, and its program by hardening-check. A game
# installed on the machine is neither used nor changed.
#
#   bash scripts/test-deb.sh                (make test-deb, after make deb)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
upstream="${version%-*}"
deb="$root/build-deb/virpeloka_${version}_$(dpkg --print-architecture).deb"
changes="$root/build-deb/virpeloka_${version}_$(dpkg --print-architecture).changes"
dsc="$root/build-deb/virpeloka_${version}.dsc"
# The AppStream id, which CMakeLists.txt sets.
appstream_id="$(sed -n 's/^set(VIRPELOKA_APPSTREAM_ID \(.*\))$/\1/p' "$root/CMakeLists.txt")"

if [ ! -f "$deb" ]; then
  echo "$deb is missing: run make deb first" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
throwaway="$work/root"
mkdir -p "$throwaway/var/lib/dpkg/info" "$throwaway/var/lib/dpkg/updates"
: >"$throwaway/var/lib/dpkg/status"
# --force-not-root: a root of one's own needs no root; --force-depends: the
# libraries are the machine's, not in this database; --force-script-chrootless:
# maintainer scripts, should there be any, run without a chroot that has no
# shell. What dpkg says (the unmet dependencies) is shown when it fails.
in_root() {
  dpkg --root="$throwaway" --log=/dev/null --force-not-root --force-depends \
    --force-script-chrootless "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; return 1; }
}

# reuse lint, the REUSE licensing check (Debian 12's reuse 1.1 reads
# .reuse/dep5).
bash "$root/scripts/install-packages.sh" reuse

passed=0
failed=0
check() {  # what, then the command that must succeed
  local what="$1"
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what" >&2
    failed=$((failed + 1))
  fi
}

# Every file the package holds, but the docs, which debhelper compresses by
# their size.
expected_files() {
  echo ./usr/games/virpeloka
  echo ./usr/share/applications/virpeloka.desktop
  echo "./usr/share/metainfo/$appstream_id.metainfo.xml"
  echo ./usr/share/lintian/overrides/virpeloka
  for size in 16 22 24 32 48 64 128 256; do
    echo "./usr/share/icons/hicolor/${size}x${size}/apps/virpeloka.png"
  done
  echo ./usr/share/man/man6/virpeloka.6.gz
}
dpkg-deb --fsys-tarfile "$deb" | tar -tf - | grep -v '/$' |
  grep -v '^\./usr/share/doc/virpeloka/' | sort >"$work/files"
check "lintian --pedantic -I -E finds nothing in the .changes, the .dsc and the .deb" \
  sh -c '[ -z "$(lintian --pedantic -I -E "$1" 2>&1 | grep -v "root privileges")" ]' sh "$changes"
lintian --pedantic -I -E "$changes" 2>&1 | grep -v "root privileges" >&2 || true
# The upstream tarball's files alone, outside any git work tree, as a
# distribution unpacks them.
mkdir -p "$work/orig"
tar -xzf "$root/build-deb/virpeloka_$upstream.orig.tar.gz" -C "$work/orig"
check "reuse lint: every file of the orig tarball has its copyright and licence" \
  sh -c 'cd "$1" && reuse lint >"$2" 2>&1 || { cat "$2" >&2; exit 1; }' sh \
  "$work/orig/virpeloka-$upstream" "$work/reuse.log"
check "the .changes lists the .dsc and the .deb" \
  sh -c 'grep -q " $(basename "$1")$" "$3" && grep -q " $(basename "$2")$" "$3"' sh "$dsc" "$deb" "$changes"
check "the package holds the game, its manual page, desktop entry, AppStream metadata and icons, nothing else" \
  cmp -s "$work/files" <(expected_files | sort)
cmp -s "$work/files" <(expected_files | sort) || diff <(expected_files | sort) "$work/files" >&2 || true
check "the package runs no maintainer script" \
  test -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | grep -E 'inst$|rm$' || true)"

echo "Installing $(basename "$deb") into a throwaway root"
in_root -i "$deb"
game="$throwaway/usr/games/virpeloka"
check "dpkg lists it as installed there" \
  test "$(dpkg-query --admindir="$throwaway/var/lib/dpkg" -W -f='${Status}' virpeloka)" = \
  "install ok installed"
check "virpeloka --version prints virpeloka $upstream first" \
  test "$("$game" --version | head -n 1)" = "virpeloka $upstream"
check "the game links the C++ runtime as a shared library, which Depends names" \
  sh -c 'dpkg-deb -f "$1" Depends | grep -q "libstdc++6" && readelf -d "$2" | grep -q "libstdc++"' sh "$deb" "$game"
# Debian 12's C library start files carry no IBT/SHSTK notes, so no program
# has them: the control-flow check is left out (tests/hardening_test.cmake).
check "hardening-check passes on the game (control-flow protection aside)" \
  hardening-check --quiet --nocfprotection "$game"
# The one hint allowed: the id's domain is no top-level domain it knows.
check "appstreamcli validate-tree --pedantic finds the metadata and its desktop entry clean" \
  sh -c 'appstreamcli validate-tree --pedantic --no-net "$1" >"$2" 2>&1;
    status=$?; cat "$2" >&2; [ "$status" = 0 ] &&
    [ -z "$(grep -E "^ *[EWIP]: " "$2" | grep -vE "^ *I: [a-z0-9_.]+:[0-9]+: cid-maybe-not-rdns [a-z0-9_.]+$")" ]' \
  sh "$throwaway" "$work/appstream.log"
check "the licence is in /usr/share/doc/virpeloka/copyright" \
  grep -q "Permission is hereby granted" "$throwaway/usr/share/doc/virpeloka/copyright"
check "the desktop entry starts /usr/games/virpeloka in a terminal" \
  grep -qx 'Exec=/usr/games/virpeloka' "$throwaway/usr/share/applications/virpeloka.desktop"
check "the 256 px icon is a PNG of 256 x 256" \
  test "$(od -An -tx1 -j16 -N8 "$throwaway/usr/share/icons/hicolor/256x256/apps/virpeloka.png" |
    tr -d ' \n')" = 0000010000000100
check "the game plays the redirected walk (debian/tests/redirected-walk)" \
  env VIRPELOKA="$game" sh "$root/debian/tests/redirected-walk"

in_root -r virpeloka
check "dpkg -r took every file of the package away" \
  test -z "$(find "$throwaway" -path "$throwaway/var/lib/dpkg" -prune -o ! -type d -print)"
echo "test-deb: $passed passed, $failed failed"
[ "$failed" = 0 ]
