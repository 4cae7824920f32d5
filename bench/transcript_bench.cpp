// The redirected transcript's cost: the game with standard input and output
// on files (no terminal anywhere), fed a great many refused answers, timed
// against `cat` of the same input, which is the floor for reading that input
// and writing a stream. Each run is a process of its own; its wall time, its
// CPU time (wait4) and its write calls (/proc/PID/io, read before it is
// reaped) are taken. The transcript is checked byte for byte: the opening as
// the walk's fixture has it, one refusal per line, the end-of-input report;
// and the walk through the whole story against its fixture.
//
// Usage: bench_transcript VIRPELOKA WALK_IN WALK_OUT [LINES]
// Prints "ROW|measure|ours|reference" lines for the summary table, then the
// details.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRuns = 3;
constexpr long kDefaultLines = 1'000'000;
// One refused answer as typed, and what the game writes for it.
constexpr std::string_view kRefusedInput = "1,2\r\n";
constexpr std::string_view kRefusedTranscript = "? 1,2\r\n\r\nRedo from start\r\n";
constexpr std::string_view kReportStart =
    "? \r\nInput past end of file in module STORY    at address ";
// "XXXX:XXXX" and the line break after it.
constexpr std::size_t kReportAddressAndEnd = 11;

struct Run {
  double wall_seconds = 0;
  double cpu_seconds = 0;
  long write_calls = -1;
  int status = -1;
};

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The "syscw" count of /proc/PID/io: write system calls made so far.
long write_calls_of(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// Runs `program` with standard input from `in`, standard output to `out`
// and standard error on /dev/null.
Run run(const std::string& program, const std::string& in, const std::string& out) {
  Run result;
  const double start = seconds_now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (in_fd < 0 || out_fd < 0 || null_fd < 0) _exit(127);
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return result;
  siginfo_t info{};
  // Ended but not reaped: its /proc entry still tells its writes.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
  }
  result.wall_seconds = seconds_now() - start;
  result.write_calls = write_calls_of(pid);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Run median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.wall_seconds < b.wall_seconds; });
  return runs[runs.size() / 2];
}

// Whether `transcript` is the opening, `lines` refusals and the report.
bool refusals_as_written(const std::string& transcript, const std::string& opening, long lines) {
  std::string_view rest(transcript);
  if (!rest.starts_with(opening)) return false;
  rest.remove_prefix(opening.size());
  for (long line = 0; line < lines; ++line) {
    if (!rest.starts_with(kRefusedTranscript)) return false;
    rest.remove_prefix(kRefusedTranscript.size());
  }
  if (!rest.starts_with(kReportStart)) return false;
  rest.remove_prefix(kReportStart.size());
  return rest.size() == kReportAddressAndEnd && rest.ends_with("\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s VIRPELOKA WALK_IN WALK_OUT [LINES]\n", argv[0]);
    return 2;
  }
  const std::string game = argv[1];
  const std::string walk_in = argv[2];
  const std::string walk_out = argv[3];
  const long lines = argc > 4 ? std::atol(argv[4]) : kDefaultLines;

  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                    "/virpeloka-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const std::string in = dir + "/refused.in";
  const std::string out = dir + "/refused.out";
  const std::string cat_out = dir + "/cat.out";
  const std::string walk_result = dir + "/walk.out";
  {
    std::string input;
    input.reserve(kRefusedInput.size() * static_cast<std::size_t>(lines));
    for (long line = 0; line < lines; ++line) input += kRefusedInput;
    std::ofstream(in, std::ios::binary) << input;
  }

  std::vector<Run> ours;
  std::vector<Run> cats;
  for (int i = 0; i < kRuns; ++i) {
    ours.push_back(run(game, in, out));
    cats.push_back(run("/bin/cat", in, cat_out));
  }
  const Run game_run = median(ours);
  const Run cat_run = median(cats);

  const std::string walk_expected = read_file(walk_out);
  const std::string opening = walk_expected.substr(0, walk_expected.find("? "));
  const bool refusals_right =
      game_run.status == 1 && refusals_as_written(read_file(out), opening, lines);
  const Run walk = run(game, walk_in, walk_result);
  const bool walk_right =
      walk.status == 0 && !walk_expected.empty() && read_file(walk_result) == walk_expected;
  const long out_bytes = static_cast<long>(read_file(out).size());

  const double per_line = 1e6 / static_cast<double>(lines);
  std::printf(
      "ROW|Redirected transcript: %ld refused lines \"1,2\" (%.1f MB in, %.1f MB out), median of "
      "%d runs, a line|%.3f us wall, %.3f us CPU; %ld write calls in all|cat of the same input: "
      "%.3f us wall, %.3f us CPU, %ld write calls; goal 1 us\n",
      lines, static_cast<double>(kRefusedInput.size() * lines) / 1e6,
      static_cast<double>(out_bytes) / 1e6, kRuns, game_run.wall_seconds * per_line,
      game_run.cpu_seconds * per_line, game_run.write_calls, cat_run.wall_seconds * per_line,
      cat_run.cpu_seconds * per_line, cat_run.write_calls);
  std::printf("ROW|Redirected transcript byte for byte|refusals %s; the walk's fixture %s|-\n",
              refusals_right ? "as written" : "DIFFERENT", walk_right ? "identical" : "DIFFERENT");
  std::printf("\nTranscript runs (wall s, CPU s, write calls):\n");
  for (int i = 0; i < kRuns; ++i) {
    std::printf("  virpeloka %.3f %.3f %ld; cat %.3f %.3f %ld\n", ours[i].wall_seconds,
                ours[i].cpu_seconds, ours[i].write_calls, cats[i].wall_seconds,
                cats[i].cpu_seconds, cats[i].write_calls);
  }
  std::printf("  the walk: %.3f s wall, %ld write calls\n", walk.wall_seconds, walk.write_calls);

  for (const std::string& file : {in, out, cat_out, walk_result}) std::remove(file.c_str());
  rmdir(dir.c_str());
  return refusals_right && walk_right ? 0 : 1;
}
