#!/usr/bin/env bash
# Builds the game and runs its whole test suite for other Debian
# architectures than the machine's: i386 (32-bit) and s390x (64-bit,
# big-endian), with Debian's cross compilers, and qemu-user where the machine
# cannot run the programs itself. The test libraries of each architecture
# come from its Debian packages, downloaded and unpacked into
# build-ports/<arch>/root: nothing of a foreign architecture is installed,
# so the machine's own packages stay as they are (Debian keeps no security
# updates for some architectures, and multiarch needs one version of a
# library on all of them).
# PORTS picks the architectures (default "i386 s390x"); JOBS the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
ports=${PORTS:-i386 s390x}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
top=build-ports
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
# The test libraries, and what they link against, but not the C library:
# that of the cross compiler stands in for it.
root_packages="libgtest-dev libgmock-dev libvterm-dev libvterm0 libncurses-dev libncurses6 libncursesw6 libtinfo6"

triplet_of() {
  case "$1" in
    i386) echo i686-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    *) echo "test-ports: no toolchain for $1" >&2; exit 2 ;;
  esac
}

packages="cmake make pkg-config tmux qemu-user"
for arch in $ports; do packages="$packages g++-$(triplet_of "$arch")"; done
# shellcheck disable=SC2086
bash scripts/install-packages.sh $packages

# Package lists of each architecture, to download its packages from. An
# architecture this run adds is removed again once its roots are unpacked,
# so that the machine's dpkg is left as it was found.
added=""
drop_added() {
  local arch
  for arch in $added; do $sudo dpkg --remove-architecture "$arch" || true; done
  added=""
}
trap drop_added EXIT
for arch in $ports; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || { $sudo dpkg --add-architecture "$arch"; added="$added $arch"; }
done
[ -z "$added" ] || $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq

unpack_root() {
  local arch=$1 dir=$top/$1 wanted p
  wanted=""
  for p in $root_packages; do wanted="$wanted $p:$arch"; done
  # The versions the lists offer now: unpacked again when they change.
  local versions
  # shellcheck disable=SC2086
  versions=$(apt-cache policy $wanted 2>/dev/null | grep -E '^[a-z]|Candidate' | tr -s ' ' || true)
  if [ -f "$dir/root.stamp" ] && [ "$(cat "$dir/root.stamp")" = "$versions" ]; then return; fi
  rm -rf "$dir/debs" "$dir/root"
  mkdir -p "$dir/debs" "$dir/root"
  # shellcheck disable=SC2086
  if ! (cd "$dir/debs" && apt-get download -qq $wanted 2>/dev/null); then
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
    # shellcheck disable=SC2086
    (cd "$dir/debs" && apt-get download -qq $wanted)
  fi
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
  printf '%s' "$versions" >"$dir/root.stamp"
}

# The emulator for an architecture: none where a static probe runs here
# (i386 on most amd64 kernels), else qemu-user's.
emulator_of() {
  local arch=$1 triplet=$2 probe=$top/$1/probe
  printf 'int main(void) { return 0; }\n' | "$triplet-gcc" -static -x c - -o "$probe"
  if "$probe" 2>/dev/null; then echo ""; else
    case "$arch" in
      i386) echo qemu-i386 ;;
      *) echo "qemu-$arch" ;;
    esac
  fi
}

for arch in $ports; do unpack_root "$arch"; done
drop_added

for arch in $ports; do
  triplet=$(triplet_of "$arch")
  dir=$top/$arch
  mkdir -p "$dir"
  emulator=$(emulator_of "$arch" "$triplet")
  echo "== $arch: $triplet-g++${emulator:+, run by $emulator}" >&2
  cmake --preset plain -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$triplet.cmake" \
    -DVIRPELOKA_PORT_ROOT="$PWD/$dir/root" -DVIRPELOKA_PORT_EMULATOR="$emulator"
  cmake --build "$dir/build" -j "$jobs"
  # Under qemu-user three kinds of test see the emulator rather than the
  # game: a signal that dumps core makes qemu print its own line on the
  # terminal, a write blocked on a frozen terminal blocks in qemu's thread,
  # not where the test looks for it, and a limit of four descriptors leaves
  # qemu itself none to start with. They run where no emulator is needed.
  skip=""
  [ -z "$emulator" ] || skip='EndingSignalTest\..*/(QUIT|SEGV|ABRT)|FrozenTerminalTest\.|OpenFilesLimitTest\.'
  ctest --test-dir "$dir/build" --output-on-failure -j "$jobs" ${skip:+-E "$skip"}
done
