#!/usr/bin/env bash
# Installs the Debian packages that are missing, through apt-get, with sudo
# when not root. Used by make deps, web, deb, bench and fuzz.
#
#   bash scripts/install-packages.sh --build-deps [PROFILES]
#       debian/control's build dependencies for the build profiles (comma
#       separated: nocheck leaves out the tests' packages, pkg.virpeloka.web
#       adds the web build's), through apt-get build-dep
#   bash scripts/install-packages.sh PACKAGE...
#       the packages named
set -eu
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
# Another apt-get may hold the lock on a shared machine: wait for it.
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"
}

# Packages installed for the tests start no service (OpenSSH's server would
# listen on port 22): while apt-get runs, a policy-rc.d that refuses every
# start stands in /usr/sbin unless the machine has one of its own.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Left by virpeloka'"'"'s install-packages.sh while it runs.\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || printf ' %s' "$p"
  done
}

install_named() {
  local missing
  missing="$(missing_packages "$@")"
  [ -n "$missing" ] || return 0
  echo "Installing:$missing" >&2
  apt_get update -qq
  # shellcheck disable=SC2086
  apt_get install -y -qq $missing >&2
}

if [ "${1:-}" = --build-deps ]; then
  profiles="${2:-}"
  # dpkg-checkbuilddeps tells, without root, whether anything is missing.
  install_named dpkg-dev
  if dpkg-checkbuilddeps ${profiles:+-P "$profiles"} "$root/debian/control" 2>/dev/null; then
    exit 0
  fi
  echo "Installing the build dependencies of debian/control${profiles:+ (profiles $profiles)}" >&2
  apt_get update -qq
  (cd "$root" && apt_get build-dep -y -qq ${profiles:+-P "$profiles"} ./ >&2)
else
  install_named "$@"
fi
