// End-to-end tests of the game under faults of what surrounds it: a
// terminal that takes no output, standard descriptors closed or left
// non-blocking, signals ignored from the start, writes and reads that fail,
// and where each end leaves the cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"
#include "vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using testterm::died_of;
using testterm::dump;
using testterm::exited_with;
using testterm::kGrocery;
using testterm::kOpening;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::rows_read;
using testterm::TempDir;
using testterm::visible;

std::vector<std::string> with_prompt(std::vector<std::string> rows, const std::string& typed = "") {
  rows.push_back(typed.empty() ? "?" : "? " + typed);
  return rows;
}

// The scene after answering 2 at the opening.
const std::vector<std::string> kYard = {"Olet omalla pihallasi. Menetkö...", "1. kauppa 2. kioski"};

// Starts the game on a terminal and waits for the opening's prompt.
std::unique_ptr<PtySession> start_at_opening(const PtyOptions& options = {}) {
  auto game = std::make_unique<PtySession>(options);
  game->wait_until([&] {
    return game->screen().cursor_visible() &&
           rows_read(game->screen(), 1, with_prompt(kOpening), 6);
  });
  return game;
}

// ---------------------------------------------------------------------------
// A terminal that takes no output.

// A signal sent while the game's write to the terminal is blocked, and how
// the game ends: death by the signal, or an exit status.
struct FrozenEndCase {
  int signal;
  bool dies;
  int status;
};

void PrintTo(const FrozenEndCase& end, std::ostream* out) { *out << sigabbrev_np(end.signal); }

class FrozenTerminalTest : public ::testing::TestWithParam<FrozenEndCase> {};

TEST_P(FrozenTerminalTest, EndsAndLeavesTheTerminalsFlagsAsFound) {
  const FrozenEndCase& end = GetParam();
  std::unique_ptr<PtySession> game = start_at_opening();
  ASSERT_TRUE(rows_read(game->screen(), 1, with_prompt(kOpening), 25)) << dump(game->screen());
  const int flags = game->terminal_status_flags();
  // Nobody reads the terminal any more; each resize redraws the whole
  // screen, until the kernel's buffer is full and the game's write blocks.
  bool blocked = false;
  for (int resize = 0; resize < 5000 && !blocked; ++resize) {
    game->resize(resize % 2 == 0 ? 30 : 25, resize % 2 == 0 ? 100 : 80);
    usleep(2000);
    blocked = game->in_write();
  }
  ASSERT_TRUE(blocked) << "the game's write never blocked";
  usleep(50000);
  ASSERT_TRUE(game->in_write());

  game->send_signal(end.signal);
  const std::optional<testterm::ExitResult> result = game->wait_exit_unread(3s);
  ASSERT_TRUE(result) << "the game did not end while its terminal took no output";
  if (end.dies) {
    EXPECT_TRUE(died_of(result, end.signal));
  } else {
    EXPECT_TRUE(exited_with(result, end.status));
  }
  // The file description is the shell's too: O_NONBLOCK is not left set.
  EXPECT_EQ(game->terminal_status_flags(), flags);
  EXPECT_EQ(game->terminal_settings(), game->initial_terminal_settings());
}

INSTANTIATE_TEST_SUITE_P(Signals, FrozenTerminalTest,
                         ::testing::Values(FrozenEndCase{SIGTERM, true, 0},
                                           FrozenEndCase{SIGHUP, true, 0},
                                           FrozenEndCase{SIGQUIT, true, 0},
                                           FrozenEndCase{SIGSEGV, true, 0},
                                           // The division report cannot get through either.
                                           FrozenEndCase{SIGFPE, false, 1}),
                         [](const ::testing::TestParamInfo<FrozenEndCase>& info) {
                           return std::string(sigabbrev_np(info.param.signal));
                         });

// ---------------------------------------------------------------------------
// Standard descriptors closed at start.

constexpr std::string_view kEndOfInput = "Input past end of file in module STORY    at address ";

// The opening's lines as the game writes them to a redirected output.
std::string opening_transcript() {
  std::string text;
  for (const std::string& line : kOpening) text += line + "\r\n";
  return text + "? ";
}

// Whether `text` is the opening's transcript and then the end-of-input
// report on a line of its own.
::testing::AssertionResult opening_then_end_of_input(const std::string& text) {
  const std::string start = opening_transcript() + "\r\n" + std::string(kEndOfInput);
  if (text.compare(0, start.size(), start) != 0 || !text.ends_with("\r\n") ||
      text.size() != start.size() + 11) {
    return ::testing::AssertionFailure() << "the output reads: " << visible(text);
  }
  return ::testing::AssertionSuccess();
}

// Which standard descriptors a shell closed, and what the game does then.
struct ClosedCase {
  const char* name;
  std::vector<int> closed;
  bool output_to_a_file;
  bool controlling_terminal;
  bool report_on_screen;  // the end-of-input report stands on the terminal
  bool report_in_file;    // the file holds the opening and the report
};

void PrintTo(const ClosedCase& closed, std::ostream* out) { *out << closed.name; }

class ClosedDescriptorTest : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptorTest, EndsWithStatusOneAndWritesOnlyWhereItShould) {
  const ClosedCase& closed = GetParam();
  TempDir dir;
  PtyOptions options;
  options.closed_fds = closed.closed;
  options.controlling_terminal = closed.controlling_terminal;
  if (closed.output_to_a_file) options.stdout_path = dir.file("out");
  PtySession game(options);
  EXPECT_TRUE(exited_with(game.wait_exit(), 1)) << dump(game.screen());
  if (closed.report_in_file) {
    EXPECT_TRUE(opening_then_end_of_input(testterm::read_file(dir.file("out"))));
  }
  if (closed.report_on_screen) {
    EXPECT_TRUE(rows_read(game.screen(), 1, with_prompt(kOpening), 6));
    EXPECT_TRUE(game.screen().row_text(7).starts_with(kEndOfInput)) << dump(game.screen());
    EXPECT_TRUE(rows_read(game.screen(), 8, {}, 25));
  } else {
    EXPECT_EQ(visible(game.output()), "") << "written to the terminal";
  }
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

INSTANTIATE_TEST_SUITE_P(
    Shells, ClosedDescriptorTest,
    ::testing::Values(
        // virpeloka <&- >out: as with </dev/null.
        ClosedCase{"input_closed_output_to_a_file", {0}, true, true, false, true},
        // virpeloka <&-: as with </dev/null, on the screen.
        ClosedCase{"input_closed_on_a_terminal", {0}, false, true, true, false},
        // virpeloka >&-: nothing can be written, so nothing is.
        ClosedCase{"output_closed_on_a_terminal", {1}, false, true, false, false},
        // setsid virpeloka <&- >&-: no terminal, nothing to read or write.
        ClosedCase{"input_and_output_closed_without_a_terminal", {0, 1}, false, false, false,
                   false}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Standard output left non-blocking.

// What the game writes for a refused answer "1,2".
constexpr std::string_view kRefusedTranscript = "? 1,2\r\n\r\nRedo from start\r\n";

TEST(NonBlockingOutputTest, AFullPipeIsWaitedForAndTheTranscriptIsWhole) {
  constexpr int kRefusedLines = 20000;  // far more than a pipe holds
  TempDir dir;
  std::string input;
  for (int line = 0; line < kRefusedLines; ++line) input += "1,2\r\n";
  testterm::write_file(dir.file("in"), input);
  // O_NONBLOCK on the pipe's open file description, as a parent can leave it.
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
  PtyOptions options;
  options.stdin_path = dir.file("in");
  options.stdout_fd = pipe_ends[1];
  PtySession game(options);
  close(pipe_ends[1]);
  // The pipe fills up before anybody reads it.
  usleep(200000);
  std::string piped;
  bool ended = false;
  game.wait_until(
      [&] {
        char buffer[65536];
        ssize_t count;
        while ((count = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
          piped.append(buffer, static_cast<std::size_t>(count));
        }
        ended = count == 0;
        return ended;
      },
      20s);
  close(pipe_ends[0]);
  EXPECT_TRUE(ended) << "the pipe was never closed";
  EXPECT_TRUE(exited_with(game.wait_exit(), 1));

  std::string expected = opening_transcript().substr(0, opening_transcript().size() - 2);
  for (int line = 0; line < kRefusedLines; ++line) expected += kRefusedTranscript;
  expected += "? ";
  ASSERT_GE(piped.size(), expected.size()) << "cut at " << piped.size() << " of "
                                           << expected.size() << " bytes";
  EXPECT_TRUE(piped.compare(0, expected.size(), expected) == 0);
  EXPECT_TRUE(piped.substr(expected.size()).starts_with("\r\n" + std::string(kEndOfInput)))
      << visible(piped.substr(expected.size()));
  EXPECT_EQ(visible(game.output()), "") << "written to the terminal";
}

// ---------------------------------------------------------------------------
// Signals ignored at start.

class IgnoredSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(IgnoredSignalTest, StaysIgnored) {
  const int signal = GetParam();
  PtyOptions options;
  options.ignored_signals = {signal};
  // A job of a shell with job control, where a stop would stop it.
  options.own_session = false;
  std::unique_ptr<PtySession> game = start_at_opening(options);
  game->send("1");
  ASSERT_TRUE(game->wait_until([&] { return game->screen().row_text(6) == "? 1"; }))
      << dump(game->screen());
  game->send_signal(signal);
  EXPECT_FALSE(game->wait_exit(300ms)) << "ended by the ignored signal";
  EXPECT_FALSE(game->stopped()) << "stopped by the ignored signal";
  EXPECT_TRUE(rows_read(game->screen(), 1, with_prompt(kOpening, "1"), 25));
  // The game goes on where it was.
  game->send("\r");
  EXPECT_TRUE(game->wait_until(
      [&] { return rows_read(game->screen(), 1, with_prompt(kGrocery), 25); }))
      << dump(game->screen());
}

// SIGILL stands for the signals of faults, which keep a handler for a crash
// (AddressSanitizer takes SIGSEGV, SIGBUS and SIGFPE over for itself).
INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignalTest,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGUSR1,
                                           SIGALRM, SIGILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// ---------------------------------------------------------------------------
// Writes and reads that fail.

enum class Input { terminal, empty, directory };
enum class Output { file, full_device, pipe_without_reader };

// Standard streams that fail, and the one line the game writes to standard
// error then (none for a closed pipe, which is how a reader says "enough").
struct FailureCase {
  const char* name;
  Input input;
  Output output;
  std::string message;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class StreamFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StreamFailureTest, EndsWithStatusOneAndSaysWhatFailed) {
  const FailureCase& failure = GetParam();
  TempDir dir;
  PtyOptions options;
  options.stderr_path = dir.file("err");
  if (failure.input == Input::empty) options.stdin_path = "/dev/null";
  if (failure.input == Input::directory) options.stdin_path = dir.file("");
  int pipe_ends[2] = {-1, -1};
  switch (failure.output) {
    case Output::file: options.stdout_path = dir.file("out"); break;
    case Output::full_device: options.stdout_path = "/dev/full"; break;
    case Output::pipe_without_reader:
      ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
      close(pipe_ends[0]);
      options.stdout_fd = pipe_ends[1];
      break;
  }
  PtySession game(options);
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  EXPECT_TRUE(exited_with(game.wait_exit(), 1)) << dump(game.screen());
  EXPECT_EQ(testterm::read_file(dir.file("err")), failure.message);
  // A read that fails is not the end of the input: no report follows.
  if (failure.output == Output::file) {
    EXPECT_EQ(visible(testterm::read_file(dir.file("out"))), visible(opening_transcript()));
  }
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamFailureTest,
    ::testing::Values(
        FailureCase{"full_output", Input::empty, Output::full_device,
                    "virpeloka: cannot write standard output: No space left on device\n"},
        FailureCase{"full_output_keys_from_the_terminal", Input::terminal, Output::full_device,
                    "virpeloka: cannot write standard output: No space left on device\n"},
        FailureCase{"directory_as_input", Input::directory, Output::file,
                    "virpeloka: cannot read standard input: Is a directory\n"},
        FailureCase{"pipe_without_reader", Input::empty, Output::pipe_without_reader, ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The redirected transcript: gathered, and written before every wait.

TEST(TranscriptTest, LinesReadTogetherAreWrittenOnceBeforeTheNextWait) {
  constexpr int kRefusedLines = 200;
  TempDir dir;
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  PtyOptions options;
  options.stdin_fd = input[0];
  options.stdout_path = dir.file("out");
  PtySession game(options);
  close(input[0]);
  // The opening and its prompt are out while the game waits for the answer.
  ASSERT_TRUE(game.wait_until(
      [&] { return testterm::read_file(dir.file("out")) == opening_transcript(); }))
      << visible(testterm::read_file(dir.file("out")));
  const long writes_before = game.write_calls();

  std::string lines;
  for (int line = 0; line < kRefusedLines; ++line) lines += "1,2\r\n";
  ASSERT_EQ(write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  std::string expected = opening_transcript().substr(0, opening_transcript().size() - 2);
  for (int line = 0; line < kRefusedLines; ++line) expected += kRefusedTranscript;
  expected += "? ";
  EXPECT_TRUE(
      game.wait_until([&] { return testterm::read_file(dir.file("out")) == expected; }))
      << visible(testterm::read_file(dir.file("out")));
  EXPECT_EQ(game.write_calls() - writes_before, 1) << "write calls for " << kRefusedLines
                                                   << " refused lines";
  close(input[1]);
  EXPECT_TRUE(exited_with(game.wait_exit(), 1));
}

TEST(TranscriptTest, LinesBeforeAPauseAreOutWhileItLasts) {
  // The café's third line, then a pause of one second, then its fourth.
  const std::string before_pause =
      "Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!\r\n";
  const std::string after_pause = "Voit vielä tarvita niitä!";
  TempDir dir;
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  PtyOptions options;
  options.stdin_fd = input[0];
  options.stdout_path = dir.file("out");
  PtySession game(options);
  close(input[0]);
  const std::string road = "1\r1\r1\r4\r";  // to the café
  ASSERT_EQ(write(input[1], road.data(), road.size()), static_cast<ssize_t>(road.size()));
  std::string out;
  ASSERT_TRUE(game.wait_until([&] {
    out = testterm::read_file(dir.file("out"));
    return out.find(before_pause) != std::string::npos;
  })) << visible(out);
  EXPECT_EQ(out.find(after_pause), std::string::npos) << "the pause was over before its line came";
  EXPECT_TRUE(out.ends_with(before_pause)) << visible(out);
  close(input[1]);
  EXPECT_TRUE(exited_with(game.wait_exit(), 1));
}

// ---------------------------------------------------------------------------
// Where the ends leave the cursor: at column 1 of a fresh row, so that the
// shell's prompt stands on a row of its own.

// A break with standard input or output redirected: no return prompt.
struct BreakCase {
  const char* name;
  bool input_from_a_file;  // "12" and Ctrl+C come from a file, else typed
  int row;                 // where "12*Break*" stands
  std::string text;        // the row's text
};

void PrintTo(const BreakCase& end, std::ostream* out) { *out << end.name; }

class BreakWithoutPromptTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakWithoutPromptTest, EndsAtTheStartOfTheNextRow) {
  const BreakCase& end = GetParam();
  TempDir dir;
  PtyOptions options;
  if (end.input_from_a_file) {
    testterm::write_file(dir.file("in"), "12\x03");
    options.stdin_path = dir.file("in");
  } else {
    options.stdout_path = dir.file("out");
  }
  PtySession game(options);
  if (!end.input_from_a_file) {
    ASSERT_TRUE(game.wait_until(
        [&] { return game.terminal_settings() != game.initial_terminal_settings(); }));
    game.send("12\x03");
  }
  ASSERT_TRUE(exited_with(game.wait_exit(), 0)) << dump(game.screen());
  EXPECT_EQ(game.screen().row_text(end.row), end.text) << dump(game.screen());
  EXPECT_TRUE(rows_read(game.screen(), end.row + 1, {}, 25));
  EXPECT_EQ(game.screen().cursor_row(), end.row + 1) << dump(game.screen());
  EXPECT_EQ(game.screen().cursor_column(), 1) << dump(game.screen());
  EXPECT_TRUE(game.screen().cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BreakWithoutPromptTest,
    ::testing::Values(BreakCase{"input_from_a_file", true, 6, "? 12*Break*"},
                      // The screen shows only the answer line; the rest is in the file.
                      BreakCase{"output_to_a_file", false, 1, "12*Break*"}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

// An unfinished answer line of `typed` characters after the opening's prompt
// (row 6) when the redirected input ends, and the row of the report. The
// report's line break starts where the line's cursor mark stands: at column
// 1 of the next row when the line fills its row exactly.
struct UnfinishedLineCase {
  int typed;
  int report_row;
};

void PrintTo(const UnfinishedLineCase& line, std::ostream* out) { *out << line.typed; }

class UnfinishedLineTest : public ::testing::TestWithParam<UnfinishedLineCase> {};

TEST_P(UnfinishedLineTest, ReportStandsAfterTheLinesCursorMark) {
  const UnfinishedLineCase& line = GetParam();
  TempDir dir;
  const std::string typed(static_cast<std::size_t>(line.typed), 'a');
  testterm::write_file(dir.file("in"), typed);
  PtyOptions options;
  options.stdin_path = dir.file("in");
  PtySession game(options);
  ASSERT_TRUE(exited_with(game.wait_exit(), 1)) << dump(game.screen());
  const std::string shown = "? " + typed;
  std::vector<std::string> rows = kOpening;
  for (std::size_t at = 0; at < shown.size(); at += 80) rows.push_back(shown.substr(at, 80));
  while (static_cast<int>(rows.size()) < line.report_row - 1) rows.push_back("");
  EXPECT_TRUE(rows_read(game.screen(), 1, rows, line.report_row - 1));
  EXPECT_TRUE(game.screen().row_text(line.report_row).starts_with(kEndOfInput))
      << dump(game.screen());
  EXPECT_EQ(game.screen().cursor_row(), line.report_row + 1) << dump(game.screen());
  EXPECT_EQ(game.screen().cursor_column(), 1) << dump(game.screen());
}

INSTANTIATE_TEST_SUITE_P(Lengths, UnfinishedLineTest,
                         ::testing::Values(UnfinishedLineCase{77, 7}, UnfinishedLineCase{78, 8},
                                           UnfinishedLineCase{79, 8},
                                           UnfinishedLineCase{100, 8}),
                         [](const ::testing::TestParamInfo<UnfinishedLineCase>& info) {
                           return "typed_" + std::to_string(info.param.typed);
                         });

// ---------------------------------------------------------------------------
// A background job.

// The state letter of process `pid` in /proc (R, S, T, Z …), or 0 when it is
// gone.
char process_state(pid_t pid) {
  const std::string stat = testterm::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Started as a background job of a shell with job control, the game stops
// at its first change of the terminal's settings (SIGTTOU), as every
// terminal program does. Killing the job (SIGTERM, then SIGCONT, as bash's
// kill sends them to a stopped job) must end it: putting the settings back
// from the handler must not stop it again.
TEST(BackgroundJobTest, KillEndsAGameStoppedByTheTerminal) {
  TempDir dir;
  const std::string pid_file = dir.file("pid");
  // The shell's wait also returns when the job stops; it waits again until
  // the job has ended, and ends with the job's status. (A shell that ended
  // first would leave the job an orphan, which the kernel hangs up.)
  PtySession shell(PtyOptions{},
                   {"/bin/sh", "-m", "-c",
                    "\"$0\" & echo $! > \"$1\"; while :; do wait $!; s=$?; "
                    "kill -0 $! 2>/dev/null || exit $s; sleep 0.05; done",
                    VIRPELOKA_BINARY, pid_file});
  pid_t game = 0;
  // The job has a process group of its own, which the session's end does not
  // reach: a job that did not end is killed here.
  struct KillAtEnd {
    const pid_t& pid;
    ~KillAtEnd() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  } kill_at_end{game};
  ASSERT_TRUE(shell.wait_until([&] {
    game = static_cast<pid_t>(std::atoi(testterm::read_file(pid_file).c_str()));
    return game > 0 && process_state(game) == 'T';
  })) << "the job did not stop at start";
  ASSERT_EQ(::kill(game, SIGTERM), 0);
  ASSERT_EQ(::kill(game, SIGCONT), 0);
  const std::optional<testterm::ExitResult> end = shell.wait_exit();
  ASSERT_TRUE(end) << "the game's state: " << process_state(game);
  game = 0;  // reaped by the shell: nothing left to kill
  EXPECT_TRUE(exited_with(end, 128 + SIGTERM)) << "the shell's wait reports the game's end";
  EXPECT_EQ(shell.terminal_settings(), shell.initial_terminal_settings());
}

// ---------------------------------------------------------------------------
// Signals blocked by the parent.

// What the game must still notice with SIGWINCH and SIGCONT blocked in the
// signal mask it inherits.
enum class Disturbance { resize, stop_and_continue };

void PrintTo(Disturbance disturbance, std::ostream* out) {
  *out << (disturbance == Disturbance::resize ? "resize" : "stop_and_continue");
}

class BlockedSignalTest : public ::testing::TestWithParam<Disturbance> {};

TEST_P(BlockedSignalTest, IsStillActedOn) {
  PtyOptions options;
  options.blocked_signals = {SIGWINCH, SIGCONT};
  std::unique_ptr<PtySession> game = start_at_opening(options);
  ASSERT_TRUE(rows_read(game->screen(), 1, with_prompt(kOpening), 25)) << dump(game->screen());
  // A terminal that lost what it showed: only a redraw brings it back.
  game->screen().feed("\x1b[0m\x1b[H\x1b[2J");
  if (GetParam() == Disturbance::resize) {
    game->resize(30, 100);
  } else {
    game->send_signal(SIGSTOP);
    ASSERT_TRUE(game->wait_until([&] { return game->stopped(); }));
    game->send_signal(SIGCONT);
  }
  EXPECT_TRUE(game->wait_until([&] { return rows_read(game->screen(), 1, with_prompt(kOpening), 6); }))
      << dump(game->screen());
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedSignalTest,
                         ::testing::Values(Disturbance::resize, Disturbance::stop_and_continue),
                         [](const ::testing::TestParamInfo<Disturbance>& info) {
                           return std::string(info.param == Disturbance::resize
                                                  ? "resize"
                                                  : "stop_and_continue");
                         });

// ---------------------------------------------------------------------------
// The transcript's writes.

// Each write to a socket of records (SOCK_SEQPACKET) arrives as one record,
// so the reader sees how much every write carried.
TEST(TranscriptWriteTest, NoWriteCarriesMoreThan64KiB) {
  constexpr std::size_t kWriteLimit = 64 * 1024;
  constexpr int kRefusedLines = 40000;  // a transcript of about 1 MB
  TempDir dir;
  std::string input;
  for (int line = 0; line < kRefusedLines; ++line) input += "1,2\r\n";
  testterm::write_file(dir.file("in"), input);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  // Room for a record of far more than the limit, so that none is refused.
  const int room = 1 << 20;
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  PtyOptions options;
  options.stdin_path = dir.file("in");
  options.stdout_fd = ends[1];
  PtySession game(options);
  close(ends[1]);
  std::vector<char> buffer(4 << 20);
  std::size_t total = 0;
  std::size_t largest = 0;
  for (;;) {
    const ssize_t count = recv(ends[0], buffer.data(), buffer.size(), 0);
    if (count <= 0) break;
    total += static_cast<std::size_t>(count);
    largest = std::max(largest, static_cast<std::size_t>(count));
  }
  close(ends[0]);
  EXPECT_TRUE(exited_with(game.wait_exit(), 1));
  EXPECT_GT(total, static_cast<std::size_t>(kRefusedLines) * kRefusedTranscript.size());
  EXPECT_LE(largest, kWriteLimit);
}

// ---------------------------------------------------------------------------
// Scarce resources.

// A stack limit (ulimit -s, KiB) on a terminal of TERM, and whether the
// game plays or ends at once with the out-of-stack report.
struct StackCase {
  const char* term;
  int kib;
  bool plays;
};

void PrintTo(const StackCase& stack, std::ostream* out) { *out << stack.term << "_" << stack.kib; }

class StackLimitTest : public ::testing::TestWithParam<StackCase> {};

// The rows the shell's `seq 5` and the command under a stack limit of `kib`
// leave on the terminal.
std::vector<std::string> shell_rows(int kib) {
  return {"$ seq 5", "1", "2", "3", "4", "5", "$ (ulimit -s " + std::to_string(kib) + "; virpeloka)"};
}
const std::string kStackReport = "Out of stack space in module STORY    at address 0000:0000";

// Each report is checked in several runs: where the stack starts is
// randomised, and a way out that needs more stack than the check asked for
// fails in some runs only.
constexpr int kReportRuns = 4;

TEST_P(StackLimitTest, PlaysOrReportsOnATerminal) {
  const StackCase& stack = GetParam();
  if (testterm::kSanitizerBuild && stack.kib < 32) GTEST_SKIP() << "the sanitizers' runtime needs more";
  PtyOptions options;
  options.term = stack.term;
  for (int run = 0; run < (stack.plays ? 1 : kReportRuns); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    // What a shell left on the terminal: `clear; seq 5`, then the command.
    PtySession game(options, {"/bin/sh", "-c",
                              "printf '$ seq 5\\r\\n1\\r\\n2\\r\\n3\\r\\n4\\r\\n5\\r\\n$ "
                              "(ulimit -s %s; virpeloka)\\r\\n' \"$1\" && ulimit -s \"$1\" && "
                              "exec \"$0\"",
                              VIRPELOKA_BINARY, std::to_string(stack.kib)});
    if (stack.plays) {
      ASSERT_TRUE(game.wait_until([&] {
        return game.screen().cursor_visible() &&
               rows_read(game.screen(), 1, with_prompt(kOpening), 6);
      })) << dump(game.screen());
      game.send("2\r");
      EXPECT_TRUE(
          game.wait_until([&] { return rows_read(game.screen(), 1, with_prompt(kYard), 3); }))
          << dump(game.screen());
      return;
    }
    // Whatever stood on the terminal stays: the report and the return
    // prompt follow on the rows below the shell's last line.
    ASSERT_TRUE(game.wait_for_text(testterm::kReturnPrompt)) << dump(game.screen());
    EXPECT_TRUE(rows_read(game.screen(), 1, shell_rows(stack.kib), 8)) << dump(game.screen());
    EXPECT_TRUE(
        rows_read(game.screen(), 9, {kStackReport, "", testterm::kReturnPrompt}, 25));
    std::optional<testterm::ExitResult> result;
    for (int press = 0; press < 50 && !result; ++press) {
      game.send("x");
      result = game.wait_exit(100ms);
    }
    EXPECT_TRUE(exited_with(result, 1));
    EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, StackLimitTest,
                         // Below about 20 KiB the process may die before
                         // main, in the dynamic loader, as the stack's
                         // randomised start leaves it: 20 KiB is the
                         // smallest limit checked.
                         ::testing::Values(StackCase{"xterm-256color", 20, false},
                                           StackCase{"xterm-256color", 24, false},
                                           StackCase{"xterm-256color", 32, false},
                                           StackCase{"xterm-256color", 48, false},
                                           StackCase{"xterm-256color", 60, false},
                                           StackCase{"xterm-256color", 64, true},
                                           StackCase{"xterm-256color", 100, true},
                                           StackCase{"no-such-terminal", 60, false},
                                           StackCase{"no-such-terminal", 64, true}),
                         [](const ::testing::TestParamInfo<StackCase>& info) {
                           std::string name = info.param.term;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name + "_" + std::to_string(info.param.kib);
                         });

// With no descriptor to spare for what it needs to watch signals, the game
// ends at start, with one line on standard error, and touches nothing.
TEST(OpenFilesLimitTest, TooFewDescriptorsEndAtStartWithOneLine) {
  if (testterm::kSanitizerBuild) GTEST_SKIP() << "the sanitizers' runtime needs descriptors";
  TempDir dir;
  PtyOptions options;
  options.stderr_path = dir.file("err");
  PtySession game(options, {"/bin/sh", "-c", "ulimit -n 4 && exec \"$0\"", VIRPELOKA_BINARY});
  EXPECT_TRUE(exited_with(game.wait_exit(), 1)) << dump(game.screen());
  const std::string error = testterm::read_file(dir.file("err"));
  EXPECT_TRUE(error.starts_with("virpeloka: ") && error.ends_with("\n") &&
              error.find('\n') == error.size() - 1)
      << visible(error);
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

// ---------------------------------------------------------------------------
// Keys typed before the game took the terminal.

// Typed while the terminal was still cooked, an Enter waits there as LF; it
// is still Enter once the game reads it.
TEST(KeysBeforeStartTest, AnEnterTypedAtLaunchIsStillEnter) {
  PtyOptions options;
  options.typed_before_start = "2\r";
  PtySession game(options);
  EXPECT_TRUE(game.wait_until([&] {
    return game.screen().cursor_visible() && rows_read(game.screen(), 1, with_prompt(kYard), 3);
  })) << dump(game.screen());
}

}  // namespace
