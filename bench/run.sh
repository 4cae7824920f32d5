#!/usr/bin/env bash
# The benchmarks: installs what they need, builds a Release build in
# build-bench/, runs them and prints one table (also kept in
# build-bench/bench-results.md). Bounded: each program has a time limit.
#   output cost against ncurses and a lower bound (in-process walks), idle
#   CPU and the café's pause in a pseudo-terminal, 50 real pauses, start-up
#   time and memory, the redirected transcript against cat, key-to-echo
#   latency against a bare echo.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build-bench"
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 8 ] && JOBS=8
START_RUNS=20

# Debian packages: the tool chain, ncursesw for the reference drawer,
# libvterm to read the screens back, the terminfo entry for xterm-256color.
bash "$ROOT/scripts/install-packages.sh" cmake g++ make pkg-config libncurses-dev libvterm-dev ncurses-base

# Release is -O3, where GCC 12 warns falsely (-Wrestrict) inside
# std::string; the benchmarks' own files are warning-free under -Werror in
# the project's other builds.
# The build's output is kept in build-bench/bench-build.log, shown on failure.
mkdir -p "$BUILD"
LOG="$BUILD/bench-build.log"
if ! { cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVIRPELOKA_WERROR=OFF &&
       cmake --build "$BUILD" -j "$JOBS" --target virpeloka bench_output bench_pty bench_pause bench_transcript \
         bench_latency bench_bare_echo bench_crowd; } >"$LOG" 2>&1; then
  cat "$LOG" >&2
  echo "bench: the build failed" >&2
  exit 1
fi

echo "Running the benchmarks (about a minute)..." >&2
OUTPUT="$BUILD/bench-output.txt"
PTY="$BUILD/bench-pty.txt"
PAUSE="$BUILD/bench-pause.txt"
TRANSCRIPT="$BUILD/bench-transcript.txt"
LATENCY="$BUILD/bench-latency.txt"
CROWD="$BUILD/bench-crowd.txt"
# Players started at once for the crowd bench (each takes a pseudo-terminal).
CROWD_PLAYERS=${CROWD_PLAYERS:-1000}
status=0
timeout 120 "$BUILD/bench/bench_output" >"$OUTPUT" || status=1
timeout 120 "$BUILD/bench/bench_pty" "$BUILD/virpeloka" "$START_RUNS" >"$PTY" </dev/null || status=1
timeout 180 "$BUILD/bench/bench_pause" >"$PAUSE" </dev/null || status=1
timeout 120 "$BUILD/bench/bench_transcript" "$BUILD/virpeloka" "$ROOT/tests/fixtures/redirected_walk.in" \
  "$ROOT/tests/fixtures/redirected_walk.out" >"$TRANSCRIPT" </dev/null || status=1
timeout 120 "$BUILD/bench/bench_latency" "$BUILD/virpeloka" "$BUILD/bench/bench_bare_echo" >"$LATENCY" </dev/null ||
  status=1
timeout 300 "$BUILD/bench/bench_crowd" "$CROWD_PLAYERS" "$BUILD/bench/bench_bare_echo" "$BUILD/virpeloka" \
  >"$CROWD" </dev/null || status=1

CPU_MODEL=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: *//')
RESULTS="$BUILD/bench-results.md"
{
  echo "Measured $(date -u +%F) on $(nproc) cores, ${CPU_MODEL:-unknown CPU}, Linux $(uname -r)."
  echo
  echo "| Measure | Virpeloka | Reference or goal |"
  echo "|---|---|---|"
  cat "$OUTPUT" "$PTY" "$PAUSE" "$TRANSCRIPT" "$LATENCY" "$CROWD" | awk -F'|' '$1 == "ROW" { print "| " $2 " | " $3 " | " $4 " |" }'
  echo
  cat "$OUTPUT" "$PTY" "$PAUSE" "$TRANSCRIPT" "$LATENCY" "$CROWD" | grep -v '^ROW|' || true
} >"$RESULTS"
cat "$RESULTS"
# The crowd's figures in bench/RESULTS.md as well, where the results tool is.
if [ -f "$ROOT/bench/results.py" ]; then
  CROWD_SECTION="$BUILD/bench-crowd.md"
  {
    echo "Measured $(date -u +%F) on $(nproc) cores, ${CPU_MODEL:-unknown CPU}, Linux $(uname -r)."
    echo
    echo "| Measure | Virpeloka | Reference or goal |"
    echo "|---|---|---|"
    awk -F'|' '$1 == "ROW" { print "| " $2 " | " $3 " | " $4 " |" }' "$CROWD"
    echo
    grep -v '^ROW|' "$CROWD" || true
  } >"$CROWD_SECTION"
  python3 "$ROOT/bench/results.py" update "Many players at once" "$CROWD_SECTION" || status=1
fi
exit $status
