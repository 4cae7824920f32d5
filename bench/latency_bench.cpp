// Key-to-echo latency: the time from a key written to a pseudo-terminal to
// the first byte of its echo read back, for the game at its first prompt and
// for a bare raw-mode echo program (bare_echo.c) in the same run. Keys go to
// the two in turn, one at a time, so that both meet the same machine: a
// letter, then Backspace, which keeps the game's answer short.
//
// Usage: bench_latency GAME ECHO [ROUNDS [KEYS]]. Prints
// "ROW|measure|ours|reference" lines for the summary table, then the details.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pty_spawn.h"
#include "vterm_screen.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
// How long an echo may take before the run counts as broken.
constexpr int kEchoLimitMs = 2000;

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A program in a pseudo-terminal of 80 x 25 (TERM xterm-256color), its
// output read by libvterm, which answers the program's queries.
class PtyProgram {
 public:
  explicit PtyProgram(const char* path) : screen_(kRows, kColumns) {
    pid_ = bench::spawn_in_pty(path, kRows, kColumns, master_);
  }

  ~PtyProgram() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) drain(10);
    ::close(master_);
  }

  const testterm::VtScreen& screen() const { return screen_; }

  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
  }

  // Reads what comes within `timeout_ms`, into the emulator; true if any came.
  bool drain(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0) return false;
    read_available();
    return true;
  }

  // Writes `key` and waits for the first output after it: the nanoseconds
  // from the write to that output's read, or -1 after kEchoLimitMs.
  std::int64_t echo_time(const std::string& key) {
    const std::int64_t start = now_ns();
    send(key);
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, kEchoLimitMs) <= 0) return -1;
    const std::int64_t end = now_ns();
    read_available();
    return end - start;
  }

  bool wait_until(bool (*done)(const testterm::VtScreen&)) {
    const std::int64_t limit = now_ns() + 10'000'000'000;
    while (!done(screen_)) {
      if (now_ns() > limit) return false;
      drain(50);
    }
    return true;
  }

 private:
  void read_available() {
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      const std::string replies = screen_.take_replies();
      if (!replies.empty()) send(replies);
    }
  }

  testterm::VtScreen screen_;
  int master_ = -1;
  pid_t pid_ = -1;
};

// The opening stands whole, with the cursor after its prompt.
bool opening_shown(const testterm::VtScreen& screen) {
  return screen.row_text(5) == "1. Kauppaan 2. Pihalle" && screen.cursor_visible() && screen.cursor_row() == 6 &&
         screen.cursor_column() == 3;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_latency GAME ECHO [ROUNDS [KEYS]]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int keys = argc > 4 ? std::max(2, std::atoi(argv[4])) : 1000;

  PtyProgram game(argv[1]);
  PtyProgram echo(argv[2]);
  if (!game.wait_until(opening_shown)) {
    std::fprintf(stderr, "bench_latency: no opening screen\n");
    return 1;
  }
  // Anything still on its way, from either.
  game.drain(100);
  echo.drain(100);

  std::vector<double> game_us;
  std::vector<double> echo_us;
  std::vector<double> round_game_median;
  std::vector<double> round_echo_median;
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> game_round;
    std::vector<double> echo_round;
    for (int i = 0; i < keys; ++i) {
      const std::string key = i % 2 == 0 ? "a" : "\x7f";
      const std::int64_t ours = game.echo_time(key);
      const std::int64_t bare = echo.echo_time(key);
      if (ours < 0 || bare < 0) {
        std::fprintf(stderr, "bench_latency: no echo within %d ms (key %d of round %d)\n", kEchoLimitMs, i + 1,
                     round + 1);
        return 1;
      }
      game_round.push_back(static_cast<double>(ours) / 1e3);
      echo_round.push_back(static_cast<double>(bare) / 1e3);
    }
    round_game_median.push_back(percentile(game_round, 0.5));
    round_echo_median.push_back(percentile(echo_round, 0.5));
    game_us.insert(game_us.end(), game_round.begin(), game_round.end());
    echo_us.insert(echo_us.end(), echo_round.begin(), echo_round.end());
  }
  // The game's line is what the keys left: the prompt alone.
  const bool line_right = game.screen().row_text(6) == "?";

  const double game_median = percentile(game_us, 0.5);
  const double echo_median = percentile(echo_us, 0.5);
  std::printf("ROW|Key to echo (pty, %d x %d keys interleaved with a bare raw-mode echo): median, p99|%.1f us, "
              "%.1f us (%.3f x the bare echo's median)|bare echo %.1f us, %.1f us\n",
              rounds, keys, game_median, percentile(game_us, 0.99), game_median / echo_median, echo_median,
              percentile(echo_us, 0.99));
  std::printf("\n### Key to echo by round\n\nMedians in microseconds, game / bare echo:");
  for (int round = 0; round < rounds; ++round) {
    std::printf("%s %.1f / %.1f", round == 0 ? "" : ";", round_game_median[static_cast<std::size_t>(round)],
                round_echo_median[static_cast<std::size_t>(round)]);
  }
  std::printf(".\n\n");
  if (!line_right) {
    std::fprintf(stderr, "bench_latency: the game's answer line is not empty after the keys\n");
    return 1;
  }
  return 0;
}
