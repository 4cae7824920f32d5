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
bash "$root/scripts/install-packages.sh" clang libclang-rt-14-dev libvterm-dev pkg-config || exit 1

cxx="$(command -v clang++-14 || command -v clang++)"
if [ -z "$cxx" ]; then
  echo "clang++ not found" >&2
  exit 1
fi

mkdir -p "$out/obj"
flags=(-std=c++20 -O2 -g -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=all -Wall -Wextra -I"$root/src" -I"$root/tests" -I"$root/fuzz"
       -fsanitize-coverage-allowlist="$root/fuzz/coverage.allow")
vterm_cflags="$(pkg-config --cflags vterm)"
vterm_libs="$(pkg-config --libs vterm)"

# Compiles one source into build-fuzz/obj; the fuzzers' own code with -Werror.
compile() {
  local source="$1" object="$2" extra="$3"
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" $extra -c "$source" -o "$object" || { echo "failed: $source" >&2; return 1; }
}

echo "Building the fuzzers with $cxx in $out"
pids=()
for s in console/cp437 console/screen console/key_rules console/line_editor terminal/key_decoder; do
  compile "$root/src/$s.cpp" "$out/obj/$(basename "$s").o" "-fsanitize=fuzzer-no-link" & pids+=($!)
done
# The renderer's frame compares every cell many times over: built as one unit
# with the code page and the Screen, and without tracing those compares, it
# runs about three times as fast; edge coverage is all it needs.
compile "$root/fuzz/renderer_unit.cpp" "$out/obj/renderer_unit.o" \
  "-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp" & pids+=($!)
compile "$root/tests/vterm_screen.cpp" "$out/obj/vterm_screen.o" "-fsanitize=fuzzer-no-link $vterm_cflags" & pids+=($!)
for t in fuzz_key_decoder fuzz_editor fuzz_renderer; do
  compile "$root/fuzz/$t.cpp" "$out/obj/$t.o" "-fsanitize=fuzzer -Werror $vterm_cflags" & pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" = 0 ] || exit 1

link() {
  local target="$1"
  shift
  # shellcheck disable=SC2068
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$out/obj/$target.o" $@ -o "$out/$target" || exit 1
}
o="$out/obj"
link fuzz_key_decoder "$o/key_decoder.o" "$o/key_rules.o" "$o/cp437.o" "$o/screen.o"
link fuzz_editor "$o/line_editor.o" "$o/screen.o" "$o/cp437.o"
link fuzz_renderer "$o/renderer_unit.o" "$o/vterm_screen.o" "$vterm_libs"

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
