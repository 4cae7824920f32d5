#!/usr/bin/env bash
# Installs the Debian packages that are missing, through apt-get, with sudo
# when not root, and changes nothing else on the machine: no package is
# removed, downgraded or upgraded beyond what the new ones need, no
# recommended package comes along (qemu-user's would register binfmt
# handlers), no service starts and none is left enabled. Used by make deps,
# web, deb, bench, fuzz and test-ports.
#
#   bash scripts/install-packages.sh --build-deps [PROFILES]
#       debian/control's build dependencies for the build profiles (comma
#       separated: nocheck leaves out the tests' packages, pkg.virpeloka.web
#       adds the web build's), through apt-get build-dep
#   bash scripts/install-packages.sh PACKAGE...
#       the packages named
#   bash scripts/install-packages.sh --can-install PACKAGE...
#       installs nothing: exits 0 when the missing ones among them would
#       install without removing any package, else prints one line that
#       names what would go and exits 1
set -eu
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
# Another apt-get may hold the lock on a shared machine: wait for it.
# --no-remove: apt-get stops rather than remove a package that conflicts.
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 \
    --no-install-recommends --no-remove "$@"
}

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || printf ' %s' "$p"
  done
}

# What installing would remove, from apt-get's simulation (its "Remv" lines).
removals() {
  DEBIAN_FRONTEND=noninteractive apt-get -s -o Debug::NoLocking=1 --no-install-recommends "$@" 2>/dev/null |
    sed -n 's/^Remv \([^ ]*\).*/\1/p' | tr '\n' ' '
}

if [ "${1:-}" = --can-install ]; then
  shift
  missing="$(missing_packages "$@")"
  [ -n "$missing" ] || exit 0
  # shellcheck disable=SC2086
  gone="$(removals install $missing)"
  [ -z "$gone" ] && exit 0
  echo "installing$missing would remove ${gone% }" >&2
  exit 1
fi

# Every link that enables a unit: systemd's (under /etc/systemd/system) and
# the System V runlevels' start links.
enabled_links() {
  find /etc/systemd/system -type l 2>/dev/null || true
  find /etc/rc0.d /etc/rc1.d /etc/rc2.d /etc/rc3.d /etc/rc4.d /etc/rc5.d /etc/rc6.d /etc/rcS.d \
    -name 'S*' 2>/dev/null || true
}

# While apt-get runs, nothing that it installs starts a service: a
# policy-rc.d that refuses every start stands in /usr/sbin unless the
# machine has one of its own, and a systemd preset disables every unit that
# a package enables on its first install (deb-systemd-helper asks
# systemctl preset). Both go again at the end; a link that a package made
# all the same (a System V start link, or a unit enabled without systemctl)
# is taken away again (update-rc.d disable; the link removed, as systemctl
# disable does), so that the unit stays off on the package's upgrades too.
policy=/usr/sbin/policy-rc.d
preset=/etc/systemd/system-preset/00-virpeloka-install-packages.preset
cleanup=""
links_before=""
prepared=""
prepare() {
  [ -z "$prepared" ] || return 0
  prepared=yes
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Left by virpeloka'"'"'s install-packages.sh while it runs.\nexit 101\n' |
      $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    cleanup="$cleanup $policy"
  fi
  if [ ! -e "$preset" ]; then
    [ -d "$(dirname "$preset")" ] || { $sudo mkdir "$(dirname "$preset")"; preset_dir_made=yes; }
    printf '# Left by virpeloka'"'"'s install-packages.sh while it runs.\ndisable *\n' |
      $sudo tee "$preset" >/dev/null
    cleanup="$cleanup $preset"
  fi
  trap 'finish' EXIT
  links_before="$(enabled_links | sort)"
}
finish() {
  local link name
  # shellcheck disable=SC2086
  [ -z "$cleanup" ] || $sudo rm -f $cleanup
  [ -z "${preset_dir_made:-}" ] || $sudo rmdir "$(dirname "$preset")"
  cleanup=""
  preset_dir_made=""
  [ -n "$links_before" ] || return 0
  local new disabled=" "
  new="$(comm -13 <(printf '%s\n' "$links_before") <(enabled_links | sort))"
  links_before=""
  while IFS= read -r link; do
    case "$link" in
      '') ;;
      /etc/rc?.d/S*)
        name="$(basename "$link" | sed 's/^S[0-9]*//')"
        case "$disabled" in *" $name "*) continue ;; esac
        disabled="$disabled$name "
        echo "install-packages.sh: disabling $name, enabled by its install" >&2
        $sudo update-rc.d "$name" disable >/dev/null 2>&1 || $sudo rm -f "$link"
        ;;
      *)
        echo "install-packages.sh: removing $link, made by an install" >&2
        $sudo rm -f "$link"
        ;;
    esac
  done <<<"$new"
}

# Installs through apt-get ARGS..., after its simulation shows that nothing
# would be removed.
install_checked() {
  local gone
  gone="$(removals "$@")"
  if [ -n "$gone" ]; then
    echo "install-packages.sh: not installing: apt-get $* would remove ${gone% }" >&2
    exit 1
  fi
  prepare
  apt_get -y -qq "$@" >&2
}

install_named() {
  local missing
  missing="$(missing_packages "$@")"
  [ -n "$missing" ] || return 0
  echo "Installing:$missing" >&2
  apt_get update -qq
  # shellcheck disable=SC2086
  install_checked install $missing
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
  cd "$root"
  install_checked build-dep ${profiles:+-P "$profiles"} ./
else
  install_named "$@"
fi
