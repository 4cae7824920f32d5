#!/usr/bin/env bash
# Builds the game and runs its whole test suite for other Debian
# architectures than the machine's: i386 (32-bit), s390x (64-bit,
# big-endian) and arm64, with Debian's cross compilers (the presets
# ports-ARCH), and qemu-user where the machine cannot run the programs
# itself. The test libraries of each architecture come from its Debian
# packages, downloaded and unpacked into build-ports/<arch>/root: nothing of
# a foreign architecture is installed, so the machine's own packages stay as
# they are (Debian keeps no security updates for some architectures, and
# multiarch needs one version of a library on all of them). A cross compiler
# that would only install by removing a package (g++-i686-linux-gnu
# conflicts with g++-multilib) is not installed: its architecture is skipped
# with a line that says why.
# PORTS picks the architectures (default "i386 s390x arm64"); JOBS the jobs
# of the builds and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
ports=${PORTS:-i386 s390x arm64}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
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
    arm64) echo aarch64-linux-gnu ;;
    *) echo "test-ports: no toolchain for $1" >&2; exit 2 ;;
  esac
}

# qemu-user without its recommended qemu-user-binfmt: the tests start the
# emulator themselves, and no binfmt handler is registered.
bash scripts/install-packages.sh cmake make pkg-config tmux qemu-user
runnable=""
for arch in $ports; do
  compiler="g++-$(triplet_of "$arch")"
  if reason="$(bash scripts/install-packages.sh --can-install "$compiler" 2>&1)"; then
    runnable="$runnable $arch"
  else
    echo "test-ports: $arch skipped: $reason"
  fi
done
ports=$runnable
[ -n "$ports" ] || exit 0
compilers=""
for arch in $ports; do compilers="$compilers g++-$(triplet_of "$arch")"; done
# shellcheck disable=SC2086
bash scripts/install-packages.sh $compilers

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

for arch in $ports; do unpack_root "$arch"; done
drop_added

# Each port's preset: configured with its toolchain (cmake/TRIPLET.cmake,
# which finds whether qemu-user is needed), built, and its tests run; those
# that test the emulator rather than the game are disabled under qemu
# (tests/emulated_tests.cmake).
for arch in $ports; do
  echo "== $arch: $(triplet_of "$arch")-g++" >&2
  cmake --workflow --preset "ports-$arch"
done
