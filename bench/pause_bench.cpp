// Fifty real one-second pauses: the console over the real UnixHost, with
// standard input and output away from any terminal so that only the clock
// ends a pause and nothing is drawn. Each pause is timed on CLOCK_MONOTONIC,
// with the CPU time and the wakeups (voluntary context switches) it took.
// Before each pause a short sleep moves its start to another point of the
// clock's tick, so that the lengths spread over the whole window.
//
// Prints "ROW|measure|ours|reference" lines for the summary table, then the
// details.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "console/game_console.h"
#include "terminal/terminal_front_end.h"
#include "unix/process_guard.h"
#include "unix/unix_host.h"

namespace {

constexpr int kPauses = 50;
// A pause of 1 s counts 18 ticks of 65536 / 1193182 s and ends between 17
// and 18 tick periods after the call.
constexpr double kShortest = 0.934;
constexpr double kLongest = 0.989;
// The step by which the start moves within a tick of about 54.9 ms: 50
// pauses at 11 ms steps cover the tick five times.
constexpr long kPhaseStepNs = 11'000'000;
constexpr long kTickNs = 54'925'000;

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What a bare sleep in ppoll() costs on this machine: the floor under any
// pause's CPU time. Returns CPU seconds and wakeups per sleep.
std::pair<double, double> bare_sleep_cost() {
  constexpr int kSleeps = 10;
  const timespec half_second{0, 500'000'000};
  rusage before{};
  rusage after{};
  getrusage(RUSAGE_SELF, &before);
  for (int i = 0; i < kSleeps; ++i) ppoll(nullptr, 0, &half_second, nullptr);
  getrusage(RUSAGE_SELF, &after);
  return {(cpu_seconds(after) - cpu_seconds(before)) / kSleeps,
          static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / kSleeps};
}

}  // namespace

int main() {
  // The report goes to the standard output given; the console gets
  // /dev/null for both streams, so it sees no terminal at all.
  const int report_fd = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (report_fd < 0 || null_fd < 0) return 1;
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(null_fd, STDOUT_FILENO);
  std::FILE* report = ::fdopen(report_fd, "w");
  if (report == nullptr) return 1;

  std::vector<double> lengths;
  double cpu = 0;
  long wakeups = 0;
  {
    unix_host::UnixHost host;
    terminal::TerminalFrontEnd front_end(host, &unix_host::ProcessGuard::exit);
    console::GameConsole console(front_end);
    console.start_console();
    for (int i = 0; i < kPauses; ++i) {
      const timespec phase{0, (i * kPhaseStepNs) % kTickNs};
      nanosleep(&phase, nullptr);
      rusage before{};
      rusage after{};
      getrusage(RUSAGE_SELF, &before);
      const double start = seconds_now();
      console.pause_seconds(1);
      const double end = seconds_now();
      getrusage(RUSAGE_SELF, &after);
      lengths.push_back(end - start);
      cpu += cpu_seconds(after) - cpu_seconds(before);
      wakeups += after.ru_nvcsw - before.ru_nvcsw;
    }
  }

  const auto [bare_cpu, bare_wakeups] = bare_sleep_cost();
  const double shortest = *std::min_element(lengths.begin(), lengths.end());
  const double longest = *std::max_element(lengths.begin(), lengths.end());
  double sum = 0;
  int inside = 0;
  for (double length : lengths) {
    sum += length;
    if (length >= kShortest && length <= kLongest) ++inside;
  }
  std::fprintf(report, "ROW|Real 1 s pauses (%d): min / mean / max|%.4f / %.4f / %.4f s|window %.3f s to %.3f s; "
                       "%d of %d inside\n",
               kPauses, shortest, sum / kPauses, longest, kShortest, kLongest, inside, kPauses);
  std::fprintf(report, "ROW|CPU during the %d pauses (user+system, getrusage)|%.3f ms (%.1f us a pause; "
                       "%.1f wakeups a pause)|goal 0; a bare ppoll() sleep here: %.1f us, %.1f wakeups\n",
               kPauses, cpu * 1e3, cpu * 1e6 / kPauses, static_cast<double>(wakeups) / kPauses,
               bare_cpu * 1e6, bare_wakeups);
  std::fprintf(report, "\n### Pause lengths\n\n");
  std::fprintf(report, "The %d lengths in seconds, in order:", kPauses);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    std::fprintf(report, "%s %.4f", i == 0 ? "" : ",", lengths[i]);
  }
  std::fprintf(report, ".\n\n");
  std::fclose(report);
  return 0;
}
