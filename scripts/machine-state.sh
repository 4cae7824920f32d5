#!/usr/bin/env bash
# What the tests may change on the machine, before and after: make test
# saves it first and compares at the end, and fails when anything but an
# installed package differs.
#
#   bash scripts/machine-state.sh save FILE
#       writes the state: every package's selection and version (dpkg
#       --get-selections, dpkg-query), every link that enables a unit
#       (/etc/systemd/system, the System V runlevels' start links), the
#       foreign architectures, the binfmt handlers (registered in the kernel
#       and configured on disk)
#   bash scripts/machine-state.sh compare FILE
#       compares the machine with FILE: a package removed, deselected or
#       downgraded, a unit enabled or disabled, an architecture or a binfmt
#       handler added or dropped fails, with the lines that differ; packages
#       installed and upgrades that they needed are listed and allowed
set -euo pipefail

state() {
  dpkg --get-selections | awk '{ print "selection " $1 " " $2 }'
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' |
    awk '$1 ~ /^.i/ { print "version " $2 " " $3 }'
  { find /etc/systemd/system -type l 2>/dev/null || true
    find /etc/rc0.d /etc/rc1.d /etc/rc2.d /etc/rc3.d /etc/rc4.d /etc/rc5.d /etc/rc6.d /etc/rcS.d \
      -name 'S*' 2>/dev/null || true; } | sed 's/^/enabled /'
  dpkg --print-foreign-architectures | sed 's/^/architecture /'
  { find /proc/sys/fs/binfmt_misc -mindepth 1 -maxdepth 1 ! -name register ! -name status 2>/dev/null || true
    find /etc/binfmt.d /usr/lib/binfmt.d /var/lib/binfmts -mindepth 1 2>/dev/null || true; } | sed 's/^/binfmt /'
}

case "${1:-}" in
  save)
    state | LC_ALL=C sort >"$2"
    ;;
  compare)
    before="$2"
    now="$(mktemp)"
    trap 'rm -f "$now"' EXIT
    state | LC_ALL=C sort >"$now"
    # Lines gone (-) and lines new (+), by kind.
    changes="$(LC_ALL=C comm -3 "$before" "$now" | sed 's/^\t/+ /; t; s/^/- /')"
    new_packages="$(printf '%s\n' "$changes" | sed -n 's/^+ selection \([^ ]*\) install$/\1/p' |
      while read -r p; do grep -q "^selection $p " "$before" || echo "$p"; done)"
    faults=""
    while IFS= read -r line; do
      [ -n "$line" ] || continue
      # shellcheck disable=SC2086
      set -- $line
      case "$2" in
        selection)
          # A new package is what the tests may install.
          if [ "$1" = + ] && printf '%s\n' "$new_packages" | grep -qx "$3"; then continue; fi
          [ "$1" = + ] && grep -q "^selection $3 " "$before" && continue
          faults="$faults$line"$'\n'
          ;;
        version)
          [ "$1" = - ] || continue
          newer="$(grep "^version $3 " "$now" | cut -d' ' -f3 || true)"
          if [ -z "$newer" ]; then
            faults="${faults}- package $3 $4 removed"$'\n'
          elif dpkg --compare-versions "$newer" lt "$4"; then
            faults="${faults}- package $3 downgraded from $4 to $newer"$'\n'
          else
            echo "machine-state: $3 upgraded from $4 to $newer (needed by a package installed)"
          fi
          ;;
        *) faults="$faults$line"$'\n' ;;
      esac
    done <<<"$changes"
    # shellcheck disable=SC2086
    [ -z "$new_packages" ] || echo "machine-state: installed:" $new_packages
    if [ -n "$faults" ]; then
      echo "machine-state: FAILED: the run changed the machine (- as found, + as left):" >&2
      printf '%s' "$faults" >&2
      exit 1
    fi
    echo "machine-state: ok: nothing removed, downgraded, enabled or registered"
    ;;
  *)
    echo "usage: $0 save FILE | compare FILE" >&2
    exit 2
    ;;
esac
