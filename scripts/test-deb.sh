#!/usr/bin/env bash
# Installs the package that scripts/build-deb.sh built (dpkg -i), plays the
# redirected walk of tests/fixtures with /usr/games/virpeloka, compares the
# transcript and removes the package again (dpkg -r), also when a check fails
# or the script is interrupted.
#
#   bash scripts/test-deb.sh                (make test-deb, after make deb)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
deb="$root/build-deb/virpeloka_${version}_$(dpkg --print-architecture).deb"
fixtures="$root/tests/fixtures"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

if [ ! -f "$deb" ]; then
  echo "$deb is missing: run make deb first" >&2
  exit 1
fi
# A virpeloka installed by someone else is theirs: this test would replace
# it and then remove it.
if dpkg-query -W -f='${Status}' virpeloka 2>/dev/null | grep -q "ok installed"; then
  echo "the package virpeloka is installed already; remove it (dpkg -r virpeloka) to test" >&2
  exit 1
fi

work="$(mktemp -d)"
remove() {
  $sudo dpkg -r virpeloka >/dev/null || echo "dpkg -r virpeloka failed" >&2
  rm -rf "$work"
}
trap remove EXIT
trap 'exit 130' INT TERM HUP

echo "Installing $(basename "$deb")"
$sudo dpkg -i "$deb" >/dev/null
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
check "/usr/games/virpeloka --version prints virpeloka $version" \
  test "$(/usr/games/virpeloka --version)" = "virpeloka $version"
check "the manual page is in section 6" test -f /usr/share/man/man6/virpeloka.6.gz
check "the licence is in /usr/share/doc/virpeloka/copyright" \
  grep -q "Permission is hereby granted" /usr/share/doc/virpeloka/copyright

status=0
/usr/games/virpeloka <"$fixtures/redirected_walk.in" >"$work/out" 2>"$work/err" || status=$?
check "the walk ends with status 0 (got $status)" test "$status" = 0
check "nothing on standard error" test ! -s "$work/err"
check "the walk's transcript is tests/fixtures/redirected_walk.out" \
  cmp -s "$work/out" "$fixtures/redirected_walk.out"
cmp -s "$work/out" "$fixtures/redirected_walk.out" ||
  diff "$fixtures/redirected_walk.out" "$work/out" | head -n 20 >&2 || true

remove
trap - EXIT
check "dpkg -r took /usr/games/virpeloka away" test ! -e /usr/games/virpeloka
echo "test-deb: $passed passed, $failed failed"
[ "$failed" = 0 ]
