#!/usr/bin/env bash
# The benchmarks: installs what they need, builds a Release build in
# build-bench/, runs them, prints one table and writes it into its section of
# bench/RESULTS.md (also kept in build-bench/bench-results.md). Bounded: each
# program has a time limit.
#   output cost against ncurses and a lower bound (in-process walks), the
#   renderer's time per frame against ncurses, idle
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

# Debian packages: debian/control's build dependencies hold the tool chain,
# ncursesw for the reference drawer and libvterm to read the screens back.
bash "$ROOT/scripts/install-packages.sh" --build-deps

# Release is -O3, where GCC 12 warns falsely (-Wrestrict) inside
# std::string; the benchmarks' own files are warning-free under -Werror in
# the project's other builds.
# The build's output is kept in build-bench/bench-build.log, shown on failure.
mkdir -p "$BUILD"
LOG="$BUILD/bench-build.log"
# The build preset bench builds the game and every benchmark (the target
# benchmarks).
# The game twice: as make install builds it, and as the Debian package does
# (the C++ runtime and terminfo shared), for the crowd's memory.
if ! { cmake --preset bench && cmake --build --preset bench -j "$JOBS" &&
       cmake --preset bench-package && cmake --build --preset bench-package -j "$JOBS"; } >"$LOG" 2>&1; then
  cat "$LOG" >&2
  echo "bench: the build failed" >&2
  exit 1
fi

echo "Running the benchmarks (about a minute)..." >&2
OUTPUT="$BUILD/bench-output.txt"
FRAMES="$BUILD/bench-frames.txt"
PTY="$BUILD/bench-pty.txt"
PAUSE="$BUILD/bench-pause.txt"
TRANSCRIPT="$BUILD/bench-transcript.txt"
LATENCY="$BUILD/bench-latency.txt"
CROWD="$BUILD/bench-crowd.txt"
# Players started at once for the crowd bench (each takes a pseudo-terminal).
CROWD_PLAYERS=${CROWD_PLAYERS:-1000}
status=0
timeout 120 "$BUILD/bench/bench_output" >"$OUTPUT" || status=1
timeout 120 "$BUILD/bench/bench_frames" >"$FRAMES" || status=1
timeout 120 "$BUILD/bench/bench_pty" "$BUILD/virpeloka" "$START_RUNS" >"$PTY" </dev/null || status=1
timeout 180 "$BUILD/bench/bench_pause" >"$PAUSE" </dev/null || status=1
timeout 120 "$BUILD/bench/bench_transcript" "$BUILD/virpeloka" "$ROOT/tests/fixtures/redirected_walk.in" \
  "$ROOT/tests/fixtures/redirected_walk.out" >"$TRANSCRIPT" </dev/null || status=1
timeout 120 "$BUILD/bench/bench_latency" "$BUILD/virpeloka" "$BUILD/bench/bench_bare_echo" >"$LATENCY" </dev/null ||
  status=1
timeout 300 "$BUILD/bench/bench_crowd" "$CROWD_PLAYERS" "$BUILD/bench/bench_bare_echo" "$BUILD/virpeloka" \
  "$ROOT/build-bench-package/virpeloka" "$BUILD/bench/bench_bare_echo_shared" >"$CROWD" </dev/null || status=1

CPU_MODEL=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: *//')
RESULTS="$BUILD/bench-results.md"
{
  echo "Measured $(date -u +%F) on $(nproc) cores, ${CPU_MODEL:-unknown CPU}, Linux $(uname -r)."
  echo
  echo "| Measure | Virpeloka | Reference or goal |"
  echo "|---|---|---|"
  cat "$OUTPUT" "$FRAMES" "$PTY" "$PAUSE" "$TRANSCRIPT" "$LATENCY" "$CROWD" | awk -F'|' '$1 == "ROW" { print "| " $2 " | " $3 " | " $4 " |" }'
  echo
  cat "$OUTPUT" "$PTY" "$PAUSE" "$TRANSCRIPT" "$LATENCY" "$CROWD" | grep -v '^ROW|' || true
} >"$RESULTS"
# The renderer's time on each terminal, a section of its own.
FRAMES_DETAILS="$BUILD/bench-frames.md"
grep -v '^ROW|' "$FRAMES" >"$FRAMES_DETAILS" || true
cat "$RESULTS" "$FRAMES_DETAILS"
if [ "$status" -eq 0 ]; then
  python3 "$ROOT/bench/results.py" update "In a terminal" "$RESULTS"
  python3 "$ROOT/bench/results.py" update "Renderer time per frame" "$FRAMES_DETAILS"
fi
exit $status
