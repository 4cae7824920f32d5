#!/usr/bin/env bash
# Line and branch coverage that the fuzzers' corpora reach in the code under
# test: builds each target with clang's source coverage (no sanitizers) in
# build-fuzz/coverage/, replays build-fuzz/corpus/<target>/ (what fuzz/run.sh
# has grown, else the seeds) and prints llvm-cov's report per file.
#
#   bash fuzz/coverage.sh
#   COVERAGE_TARGETS=fuzz_editor COVERAGE_JOBS=2 bash fuzz/coverage.sh
set -eu

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-fuzz/coverage"
cxx="$(command -v clang++-14 || command -v clang++)"
profdata="$(command -v llvm-profdata-14 || command -v llvm-profdata)"
cov="$(command -v llvm-cov-14 || command -v llvm-cov)"
targets="${COVERAGE_TARGETS:-fuzz_key_decoder fuzz_editor fuzz_renderer}"
jobs="${COVERAGE_JOBS:-4}"
mkdir -p "$out"

# The fuzzers as fuzz/run.sh builds them, with source coverage instead of
# the sanitizers and libFuzzer's own coverage.
cmake -S "$root" --preset fuzz-coverage -B "$out" -DCMAKE_CXX_COMPILER="$cxx"
# shellcheck disable=SC2086
cmake --build "$out" -j "$jobs" --target $targets >/dev/null

c="$root/src/console"
term="$root/src/terminal"
# The files each report covers: the code under test.
declare -A sources=(
  [fuzz_key_decoder]="$term/key_decoder.cpp $c/key_rules.cpp $c/keys.h"
  [fuzz_editor]="$c/line_editor.cpp $c/screen.cpp"
  [fuzz_renderer]="$term/renderer.cpp $c/screen.cpp"
)
for t in $targets; do
  corpus="$root/build-fuzz/corpus/$t"
  [ -d "$corpus" ] || corpus="$root/fuzz/corpus/$t"
  rm -f "$out/$t".*.profraw
  # The renderer's inputs are slow: replayed in a few processes at once.
  find "$corpus" -type f | split -n "r/$jobs" - "$out/$t.list."
  for list in "$out/$t.list."*; do
    # shellcheck disable=SC2046
    LLVM_PROFILE_FILE="$out/$t.%p.profraw" "$out/$t" -runs=0 $(cat "$list") >/dev/null 2>&1 &
  done
  wait
  rm -f "$out/$t.list."*
  "$profdata" merge -sparse "$out/$t".*.profraw -o "$out/$t.profdata"
  echo "== $t ($(find "$corpus" -type f | wc -l) inputs from $corpus)"
  # shellcheck disable=SC2086
  "$cov" report "$out/$t" -instr-profile="$out/$t.profdata" ${sources[$t]}
done
