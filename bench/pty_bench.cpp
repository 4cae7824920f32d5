// The game itself in a pseudo-terminal of 80 x 25 (TERM xterm-256color),
// read by a terminal emulator (libvterm) that answers the game's queries as
// a terminal would:
//  - start-up: the time from the spawn to the first complete frame (the
//    opening's lines with "? " and the cursor after it), over several runs,
//    and the peak resident memory of each run (ru_maxrss);
//  - idle: the CPU time, wakeups and bytes while the game waits 5 s for a key;
//  - the café's pause: reached by "1", "1", "1", "4", timed from its third
//    line to its fourth, with the CPU time taken meanwhile.
//
// Usage: bench_pty GAME [START_RUNS]. Prints "ROW|measure|ours|reference"
// lines for the summary table, then the details.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pty_spawn.h"
#include "vterm_screen.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr double kIdleSeconds = 5.0;
constexpr double kWaitLimitSeconds = 10.0;

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What the kernel has counted for a running process.
struct ProcessTimes {
  double stat_cpu = 0;       // utime + stime of /proc/PID/stat, in clock ticks' resolution
  double schedstat_cpu = 0;  // time on a CPU from /proc/PID/schedstat, in nanoseconds' resolution
  long wakeups = 0;          // voluntary context switches
};

ProcessTimes process_times(pid_t pid) {
  ProcessTimes times;
  const std::string base = "/proc/" + std::to_string(pid);
  {
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos) {
      // Fields from the third on: state is field 3, utime 14 and stime 15.
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      double utime = 0;
      double stime = 0;
      for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::atof(field.c_str());
        if (number == 15) stime = std::atof(field.c_str());
      }
      times.stat_cpu = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  {
    std::ifstream schedstat(base + "/schedstat");
    double on_cpu_ns = 0;
    if (schedstat >> on_cpu_ns) times.schedstat_cpu = on_cpu_ns / 1e9;
  }
  {
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        times.wakeups = std::atol(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
      }
    }
  }
  return times;
}

// One run of the game in a pseudo-terminal.
class GameRun {
 public:
  explicit GameRun(const char* game) : screen_(kRows, kColumns) {
    started_ = seconds_now();
    pid_ = bench::spawn_in_pty(game, kRows, kColumns, master_);
  }

  ~GameRun() {
    if (!ended_) end();
    ::close(master_);
  }

  pid_t pid() const { return pid_; }
  double started() const { return started_; }
  const testterm::VtScreen& screen() const { return screen_; }
  std::size_t output_bytes() const { return output_bytes_; }

  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else {
        pump(0.01);
      }
    }
  }

  // Reads output for at most `seconds`; true when any came.
  bool pump(double seconds) {
    pollfd fd{master_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(seconds * 1000));
    if (ready <= 0) return false;
    bool any = false;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      any = true;
      output_bytes_ += static_cast<std::size_t>(n);
      screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      const std::string replies = screen_.take_replies();
      if (!replies.empty()) send(replies);
    }
    return any;
  }

  // Reads output until `done` holds; the time it first held, or a negative
  // number after kWaitLimitSeconds.
  double wait_until(const std::function<bool()>& done) {
    const double limit = seconds_now() + kWaitLimitSeconds;
    while (!done()) {
      if (seconds_now() > limit) return -1;
      pump(0.05);
    }
    return seconds_now();
  }

  // Reads output for `seconds` whatever comes.
  void idle(double seconds) {
    const double end = seconds_now() + seconds;
    for (double now = seconds_now(); now < end; now = seconds_now()) pump(end - now);
  }

  // Ends the game with SIGTERM and returns its peak resident memory in KiB.
  long end() {
    ended_ = true;
    ::kill(pid_, SIGTERM);
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, WNOHANG, &usage) == 0) pump(0.01);
    return usage.ru_maxrss;
  }

 private:
  testterm::VtScreen screen_;
  int master_ = -1;
  pid_t pid_ = -1;
  double started_ = 0;
  bool ended_ = false;
  std::size_t output_bytes_ = 0;
};

// The opening stands whole: its choice line, the prompt below it and the
// cursor shown after the prompt.
bool opening_shown(const testterm::VtScreen& screen) {
  return screen.row_text(5) == "1. Kauppaan 2. Pihalle" && screen.row_text(6) == "?" &&
         screen.cursor_visible() && screen.cursor_row() == 6 && screen.cursor_column() == 3;
}

bool row_is(const testterm::VtScreen& screen, int row, const char* text) { return screen.row_text(row) == text; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pty GAME [START_RUNS]\n");
    return 2;
  }
  const char* game = argv[1];
  const int start_runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  bool ok = true;

  // Start-up time and memory.
  std::vector<double> start_times;
  std::vector<double> start_memory;
  for (int i = 0; i < start_runs; ++i) {
    GameRun run(game);
    const double shown = run.wait_until([&] { return opening_shown(run.screen()); });
    if (shown < 0) {
      std::fprintf(stderr, "bench_pty: no opening screen in run %d\n", i + 1);
      return 1;
    }
    start_times.push_back(shown - run.started());
    start_memory.push_back(static_cast<double>(run.end()));
  }

  // Idle, then the café's pause, in one run.
  GameRun run(game);
  if (run.wait_until([&] { return opening_shown(run.screen()); }) < 0) {
    std::fprintf(stderr, "bench_pty: no opening screen\n");
    return 1;
  }
  run.idle(0.2);  // anything still on its way
  const ProcessTimes idle_before = process_times(run.pid());
  const std::size_t idle_bytes_before = run.output_bytes();
  const double idle_start = seconds_now();
  run.idle(kIdleSeconds);
  const double idle_length = seconds_now() - idle_start;
  const ProcessTimes idle_after = process_times(run.pid());
  const std::size_t idle_bytes = run.output_bytes() - idle_bytes_before;

  run.send("1\r1\r1\r4\r");
  const char* third_line = "Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!";
  const char* fourth_line = "Voit vielä tarvita niitä!";
  const double third_seen = run.wait_until([&] { return row_is(run.screen(), 3, third_line); });
  const ProcessTimes pause_before = process_times(run.pid());
  // The first half of the pause is pure waiting; the rest holds its end and
  // the drawing of the lines after it.
  run.idle(0.45);
  const ProcessTimes pause_middle = process_times(run.pid());
  const double fourth_seen = run.wait_until([&] { return row_is(run.screen(), 4, fourth_line); });
  const ProcessTimes pause_after = process_times(run.pid());
  if (third_seen < 0 || fourth_seen < 0) {
    std::fprintf(stderr, "bench_pty: the café's lines did not come\n");
    ok = false;
  }
  const long play_memory = run.end();

  std::printf("ROW|Idle CPU while waiting %.1f s for a key (pty)|%.3f ms schedstat, %.0f ms stat; %ld wakeups; "
              "%zu bytes written|goal 0 (stat's resolution: %ld ms)\n",
              idle_length, (idle_after.schedstat_cpu - idle_before.schedstat_cpu) * 1e3,
              (idle_after.stat_cpu - idle_before.stat_cpu) * 1e3, idle_after.wakeups - idle_before.wakeups,
              idle_bytes, 1000 / sysconf(_SC_CLK_TCK));
  std::printf("ROW|CPU during the café's 1 s pause (pty; its third line to its fourth: %.4f s)|first 0.45 s: "
              "%.3f ms, %ld wakeups; whole pause with the next frame: %.3f ms schedstat, %.0f ms stat, %ld "
              "wakeups|goal 0; window 0.934 s to 0.989 s\n",
              fourth_seen - third_seen, (pause_middle.schedstat_cpu - pause_before.schedstat_cpu) * 1e3,
              pause_middle.wakeups - pause_before.wakeups,
              (pause_after.schedstat_cpu - pause_before.schedstat_cpu) * 1e3,
              (pause_after.stat_cpu - pause_before.stat_cpu) * 1e3, pause_after.wakeups - pause_before.wakeups);
  std::printf("ROW|Start to the first complete frame (pty, %d runs): median (min / max)|%.2f ms (%.2f / %.2f)|"
              "-\n",
              start_runs, median(start_times) * 1e3, *std::min_element(start_times.begin(), start_times.end()) * 1e3,
              *std::max_element(start_times.begin(), start_times.end()) * 1e3);
  std::printf("ROW|Peak resident memory (ru_maxrss): at the first frame, median; after the café|%.0f KiB; "
              "%ld KiB|-\n",
              median(start_memory), play_memory);
  std::printf("\n### Start-up times\n\nThe %d times to the first complete frame in milliseconds:", start_runs);
  for (std::size_t i = 0; i < start_times.size(); ++i) {
    std::printf("%s %.2f", i == 0 ? "" : ",", start_times[i] * 1e3);
  }
  std::printf(".\n\n");
  return ok ? 0 : 1;
}
