// Many players on one machine, as an SSH host has them: COUNT copies of a
// program started at once, each in a pseudo-terminal of its own (80 x 25,
// TERM xterm-256color), answered as a terminal answers, and left waiting at
// their first prompt:
//  - start: from each spawn to its first complete frame (the game: its
//    opening drawn and the cursor shown after the prompt; the bare program,
//    which draws nothing: its terminal in raw mode), median and p99;
//  - memory: the sum of their proportional set sizes (Pss of
//    /proc/PID/smaps_rollup) and that a program;
//  - CPU: utime + stime that they all take over kWaitSeconds of waiting.
// Each program in turn, the bare raw-mode C program first, in one run.
//
// Usage: bench_crowd COUNT BARE GAME [PACKAGE_GAME [PACKAGE_BARE]]. Prints
// "ROW|measure|game|reference" lines for the summary table: GAME as make
// install builds it; PACKAGE_GAME as the Debian package does, beside
// PACKAGE_BARE, the bare program carrying the same shared libraries (what
// they cost a process before it does anything). Then the details.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pty_spawn.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr double kWaitSeconds = 10.0;
constexpr double kStartLimitSeconds = 60.0;
// What a terminal answers to the primary device attributes query (CSI c),
// the game's last question before it draws: a VT220 with colour.
constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
constexpr std::string_view kDeviceAttributes = "\x1b[?62;22c";
// The game's first frame ends with the opening's title drawn and then the
// cursor shown (CSI ? 25 h) after the prompt.
constexpr std::string_view kTitle = "VIRPELOKA 3";
constexpr std::string_view kShowCursor = "\x1b[?25h";

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One program in its pseudo-terminal.
struct Player {
  pid_t pid = -1;
  int master = -1;
  double spawned = 0;
  double ready = 0;  // 0 until the first frame (or raw mode) is seen
  bool answered = false;
  std::string output;
};

// utime + stime of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) fields >> field;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Pss of a process, in KiB.
long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

// Whether the terminal of `master` has left canonical mode (the slave's
// settings, which Linux shows on the master too).
bool raw_mode(int master) {
  termios settings{};
  return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1,
                                     static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
  return values[index];
}

// What one crowd measured.
struct CrowdResult {
  std::string program;
  int started = 0;
  int ready = 0;
  double start_median_ms = 0;
  double start_p99_ms = 0;
  double start_max_ms = 0;
  long pss_total_kib = 0;
  double cpu_waiting_ms = 0;
};

// Reads what the first `started` players wrote, answers their device
// attributes query, and marks each ready at its first frame (`draws`) or at
// raw mode.
void serve(std::vector<Player>& players, std::size_t started, bool draws) {
  std::vector<pollfd> fds;
  fds.reserve(started);
  for (std::size_t i = 0; i < started; ++i) fds.push_back({players[i].master, POLLIN, 0});
  if (poll(fds.data(), fds.size(), 1) <= 0 && draws) return;
  const double now = seconds_now();
  char buffer[8192];
  for (std::size_t i = 0; i < started; ++i) {
    Player& player = players[i];
    if ((fds[i].revents & POLLIN) != 0) {
      const ssize_t n = read(player.master, buffer, sizeof buffer);
      if (n > 0) player.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (player.ready != 0) continue;
    if (!player.answered && player.output.find(kDeviceAttributesQuery) != std::string::npos) {
      player.answered = true;
      if (write(player.master, kDeviceAttributes.data(), kDeviceAttributes.size()) < 0) {
        std::perror("write");
      }
    }
    const std::size_t title = player.output.find(kTitle);
    const bool frame = draws ? title != std::string::npos &&
                                   player.output.find(kShowCursor, title) != std::string::npos
                             : raw_mode(player.master);
    if (frame) player.ready = now;
  }
}

CrowdResult run_crowd(const char* program, int count, bool draws) {
  CrowdResult result;
  result.program = program;
  std::vector<Player> players(static_cast<std::size_t>(count));
  // The terminals are watched from the first spawn on, by a thread of their
  // own, while the rest are still being started.
  std::atomic<std::size_t> started{0};
  std::atomic<int> ready{0};
  std::thread watcher([&] {
    const double limit = seconds_now() + kStartLimitSeconds;
    while (seconds_now() < limit) {
      const std::size_t now_started = started.load(std::memory_order_acquire);
      serve(players, now_started, draws);
      const int now_ready = static_cast<int>(std::count_if(
          players.begin(), players.begin() + static_cast<std::ptrdiff_t>(now_started),
          [](const Player& p) { return p.ready != 0; }));
      ready.store(now_ready);
      if (now_ready == count) break;
    }
  });
  for (Player& player : players) {
    player.spawned = seconds_now();
    player.pid = bench::spawn_in_pty(program, kRows, kColumns, player.master);
    started.fetch_add(1, std::memory_order_release);
  }
  result.started = count;
  watcher.join();
  result.ready = ready.load();
  std::vector<double> starts;
  for (const Player& player : players) {
    if (player.ready != 0) starts.push_back((player.ready - player.spawned) * 1e3);
  }
  result.start_median_ms = percentile(starts, 0.5);
  result.start_p99_ms = percentile(starts, 0.99);
  result.start_max_ms = percentile(starts, 1.0);

  // Settled: whatever the programs do once at their prompt is done.
  const double settle_until = seconds_now() + 1.0;
  while (seconds_now() < settle_until) serve(players, players.size(), draws);
  for (const Player& player : players) result.pss_total_kib += pss_kib(player.pid);
  double cpu_before = 0;
  for (const Player& player : players) cpu_before += cpu_seconds(player.pid);
  // Waiting: the terminals stay open and unread, as idle players leave them.
  timespec wait{static_cast<time_t>(kWaitSeconds), 0};
  while (nanosleep(&wait, &wait) != 0) {
  }
  double cpu_after = 0;
  for (const Player& player : players) cpu_after += cpu_seconds(player.pid);
  result.cpu_waiting_ms = (cpu_after - cpu_before) * 1e3;

  for (Player& player : players) {
    kill(player.pid, SIGKILL);
    close(player.master);
  }
  for (Player& player : players) {
    int status = 0;
    waitpid(player.pid, &status, 0);
  }
  return result;
}

// One line of figures for a program, named by its build folder and file
// name alone (build-bench-package/virpeloka), so that the results tell the
// builds apart and name no build machine's folders.
void print_details(const CrowdResult& r, int count) {
  const std::size_t slash = r.program.rfind('/');
  const std::size_t folder = slash == std::string::npos || slash == 0 ? std::string::npos : r.program.rfind('/', slash - 1);
  const std::string name = folder == std::string::npos ? r.program : r.program.substr(folder + 1);
  std::printf("%s: %d started, %d at their first frame; start median %.2f ms, p99 %.2f ms, max %.2f ms; "
              "Pss %ld KiB together, %.0f KiB each; CPU %.0f ms together over %.0f s of waiting\n",
              name.c_str(), r.started, r.ready, r.start_median_ms, r.start_p99_ms, r.start_max_ms,
              r.pss_total_kib, static_cast<double>(r.pss_total_kib) / count, r.cpu_waiting_ms,
              kWaitSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_crowd COUNT BARE GAME [PACKAGE_GAME [PACKAGE_BARE]]\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  // Two descriptors a player at most (its master, and a moment's fork).
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < static_cast<rlim_t>(count) + 64) {
    std::fprintf(stderr, "bench_crowd: %d players need more open files than the %llu allowed\n", count,
                 static_cast<unsigned long long>(files.rlim_cur));
    return 1;
  }

  const CrowdResult bare = run_crowd(argv[2], count, false);
  std::vector<CrowdResult> games;
  for (int i = 3; i < argc && i < 5; ++i) games.push_back(run_crowd(argv[i], count, true));
  const CrowdResult& game = games.front();
  std::vector<CrowdResult> floors;
  if (argc > 5) floors.push_back(run_crowd(argv[5], count, false));

  std::printf("ROW|%d players at once: start to the first frame, median / p99|%.2f / %.2f ms|"
              "bare raw-mode C program %.2f / %.2f ms (to raw mode); goal p99 <= 20 ms\n",
              count, game.start_median_ms, game.start_p99_ms, bare.start_median_ms, bare.start_p99_ms);
  // The goals: the game as make install builds it, and as the Debian
  // package does, whose shared C++ runtime and terminfo bring relocated data
  // of their own to every game.
  const double bare_each = static_cast<double>(bare.pss_total_kib) / count;
  const char* const kBuilds[] = {"the release build", "the Debian package's build (runtime and terminfo shared)"};
  const double kGoals[] = {1.5, 1.8};
  for (std::size_t i = 0; i < games.size() && i < 2; ++i) {
    const double each = static_cast<double>(games[i].pss_total_kib) / count;
    std::string floor;
    if (i == 1 && !floors.empty()) {
      const double floor_each = static_cast<double>(floors.front().pss_total_kib) / count;
      floor = "; the bare program with the same shared libraries " + std::to_string(std::lround(floor_each)) +
              " KiB (" + std::to_string(std::lround(each / floor_each * 100)) + " % of it)";
    }
    std::printf("ROW|%d players waiting: Pss a player (sum of smaps_rollup / %d), %s|%.0f KiB, %.2f x bare|"
                "bare raw-mode C program %.0f KiB; goal <= %.1f x (%.0f KiB)%s\n",
                count, count, kBuilds[i], each, each / bare_each, bare_each, kGoals[i], kGoals[i] * bare_each,
                floor.c_str());
  }
  std::printf("ROW|%d players waiting: CPU together over %.0f s|%.0f ms|bare raw-mode C program %.0f ms; goal 0\n",
              count, kWaitSeconds, game.cpu_waiting_ms, bare.cpu_waiting_ms);
  std::printf("\n");
  print_details(bare, count);
  for (const CrowdResult& r : games) print_details(r, count);
  for (const CrowdResult& r : floors) print_details(r, count);
  const auto ready = [&](const CrowdResult& r) { return r.ready == count; };
  const bool all_ready = ready(bare) && std::all_of(games.begin(), games.end(), ready) &&
                         std::all_of(floors.begin(), floors.end(), ready);
  return all_ready ? 0 : 1;
}
