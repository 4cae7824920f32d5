#!/usr/bin/env bash
# Builds the three fuzzers with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz/, then runs each for
# FUZZ_SECONDS (60 unless set) at the same time, each on its own copy of its
# seed corpus. Exits non-zero when any fuzzer finds a fault; the input that
# shows it is kept in build-fuzz/findings/<target>/.
#
#   FUZZ_SECONDS=600 bash fuzz/run.sh            all three, ten minutes each
#   FUZZ_TARGETS=fuzz_editor bash fuzz/run.sh     one of them
#   FUZZ_WORKERS=2 bash fuzz/run.sh               two processes per target
#   build-fuzz/fuzz_editor FILE                   replays one input
set -u

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
workers="${FUZZ_WORKERS:-1}"
targets="${FUZZ_TARGETS:-fuzz_key_decoder fuzz_editor fuzz_renderer}"
# libFuzzer takes 0 seconds for no limit at all.
case "$seconds" in
  '' | *[!0-9]* | 0) echo "FUZZ_SECONDS must be a whole number of seconds above 0" >&2; exit 2 ;;
esac

# The Debian packages the build needs, installed when any is missing.
bash "$root/scripts/install-packages.sh" cmake clang libclang-rt-14-dev libvterm-dev pkg-config || exit 1

cxx="$(command -v clang++-14 || command -v clang++)"
if [ -z "$cxx" ]; then
  echo "clang++ not found" >&2
  exit 1
fi

# The build: the fuzzers are CMake targets (VIRPELOKA_FUZZ), each linked
# from the libraries of the code it tests; the build's output is kept in
# build-fuzz/build.log, shown on failure.
echo "Building the fuzzers with $cxx in $out"
mkdir -p "$out"
if ! { cmake -S "$root" --preset fuzz -B "$out" -DCMAKE_CXX_COMPILER="$cxx" &&
       cmake --build "$out" -j "${JOBS:-6}" --target fuzz_key_decoder fuzz_editor fuzz_renderer; } \
     >"$out/build.log" 2>&1; then
  cat "$out/build.log" >&2
  echo "the fuzzers did not build" >&2
  exit 1
fi

# The options of each target: the longest input, and a dictionary.
options_for() {
  case "$1" in
    fuzz_key_decoder) echo "-max_len=1024 -dict=$root/fuzz/key_decoder.dict" ;;
    fuzz_editor) echo "-max_len=4096" ;;
    fuzz_renderer) echo "-max_len=1024" ;;
  esac
}

echo "Fuzzing each target for $seconds s with $workers process(es) each"
declare -A run_pids
for t in $targets; do
  corpus="$out/corpus/$t"
  findings="$out/findings/$t"
  mkdir -p "$corpus" "$findings"
  cp -n "$root/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null
  run_pids[$t]=""
  # Processes of one target share its corpus directory and read each
  # other's finds from it.
  for w in $(seq 1 "$workers"); do
    # shellcheck disable=SC2046
    "$out/$t" $(options_for "$t") -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" >"$out/$t.$w.log" 2>&1 &
    run_pids[$t]="${run_pids[$t]} $!"
  done
done

failed=0
for t in $targets; do
  target_failed=0
  for pid in ${run_pids[$t]}; do
    wait "$pid" || target_failed=1
  done
  for w in $(seq 1 "$workers"); do
    log="$out/$t.$w.log"
    runs="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')"
    coverage="$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+')"
    echo "$t.$w: ${runs:-?} runs, $coverage"
  done
  if [ "$target_failed" = 0 ]; then
    echo "$t: no findings"
  else
    failed=1
    echo "$t: FINDING, see $out/$t.*.log and $out/findings/$t/"
    grep -hE 'INVARIANT BROKEN|ERROR: |SUMMARY: |Test unit written' "$out/$t".*.log | head -n 6
  fi
done
exit "$failed"
