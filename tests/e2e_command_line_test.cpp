// End-to-end tests of the command line: the game run in a pseudo-terminal with
// its standard output on a pipe, so that what it writes to each stream, its
// exit status and whether it touched the terminal can all be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"
#include "version.h"

namespace {

using testterm::exited_with;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::visible;

const std::string kUsage = "Usage: virpeloka [-h | --help | --version] [--]\n";
// What --version prints: the name and version, the copyright, the licence and
// the absence of any warranty, each on a line of its own.
const std::string kVersionText = std::string("virpeloka ") + kVersion +
                                 "\n"
                                 "Copyright (C) 2026 the virpeloka developers\n"
                                 "License MIT: <https://opensource.org/licenses/MIT>\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";
const std::string kFullDisk = "virpeloka: cannot write standard output: No space left on device\n";
constexpr int kUsageStatus = 2;

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::optional<std::string> out;  // standard output; none: the help text
                                   // (or, with "--", the game's start)
  std::string err;  // standard error, which reaches the terminal
  bool out_to_full = false;  // standard output on /dev/full, where writes fail
};

// The case's name stands for it in the test's name and its messages.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

const std::string kTryHelp = "Try 'virpeloka --help' for more information.\n";

// The report of an argument the game does not take, the argument as it is
// shown (quoted: in single quotes, or in the shell's $'...' form).
std::string refused_as(const std::string& quoted) {
  return "virpeloka: unknown argument " + quoted + "\n" + kUsage + kTryHelp;
}
std::string refused(const std::string& argument) { return refused_as("'" + argument + "'"); }

const CommandLineCase kCases[] = {
    {"help", {"--help"}, 0, std::nullopt, ""},
    {"short_help", {"-h"}, 0, std::nullopt, ""},
    {"version", {"--version"}, 0, kVersionText, ""},
    {"first_option_acts", {"--help", "--version"}, 0, std::nullopt, ""},
    {"options_before_the_end_of_options", {"--version", "--"}, 0, kVersionText, ""},
    {"option_after_the_end_of_options", {"--", "--help"}, kUsageStatus, "", refused("--help")},
    {"operand_after_the_end_of_options", {"--", "1"}, kUsageStatus, "", refused("1")},
    {"second_end_of_options", {"--", "--"}, kUsageStatus, "", refused("--")},
    {"unknown_short_option", {"-v"}, kUsageStatus, "", refused("-v")},
    {"answer_as_argument", {"1"}, kUsageStatus, "", refused("1")},
    {"empty_argument", {""}, kUsageStatus, "", refused("")},
    {"option_with_suffix", {"--versions"}, kUsageStatus, "", refused("--versions")},
    {"unknown_after_help", {"--help", "extra"}, kUsageStatus, "", refused("extra")},
    // A title-setting OSC ended by BEL would reach the terminal raw.
    {"control_bytes_escaped", {"\x1b]0;pwn\a"}, kUsageStatus, "", refused_as("$'\\e]0;pwn\\a'")},
    {"line_breaks_and_tab_escaped", {"a\r\nb\tc"}, kUsageStatus, "", refused_as("$'a\\r\\nb\\tc'")},
    // A C1 control (CSI as U+009B), a lone UTF-8 lead byte, DEL: each a hex escape.
    {"high_and_delete_bytes_escaped", {"\xc2\x9b" "2J\xc3\x7f"}, kUsageStatus, "",
     refused_as("$'\\xc2\\x9b2J\\xc3\\x7f'")},
    {"quote_and_backslash_escaped", {"it's\\"}, kUsageStatus, "", refused_as("$'it\\'s\\\\'")},
    {"backslash_alone_stays_in_single_quotes", {"a\\b"}, kUsageStatus, "", refused("a\\b")},
    {"version_to_a_full_disk", {"--version"}, 1, "", kFullDisk, true},
    {"help_to_a_full_disk", {"--help"}, 1, "", kFullDisk, true},
    {"short_help_to_a_full_disk", {"-h"}, 1, "", kFullDisk, true},
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, AnswersWithoutTouchingTheTerminal) {
  const CommandLineCase& c = GetParam();
  std::vector<std::string> argv = {VIRPELOKA_BINARY};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  PtyOptions options;
  if (c.out_to_full) {
    options.stdout_path = "/dev/full";
  } else {
    options.stdout_fd = pipe_ends[1];
  }
  PtySession game(options, argv);
  close(pipe_ends[1]);
  const auto result = game.wait_exit();
  std::string out;
  char buffer[4096];
  ssize_t count;
  while ((count = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipe_ends[0]);

  EXPECT_TRUE(exited_with(result, c.status));
  if (!c.out) {
    // A few lines: the usage, what the game is, how to play, where the keys are.
    EXPECT_EQ(out.substr(0, kUsage.size()), kUsage) << out;
    EXPECT_NE(out.find("Finnish"), std::string::npos) << out;
    EXPECT_NE(out.find("Enter"), std::string::npos) << out;
    EXPECT_NE(out.find("man 6 virpeloka"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 10) << out;
    // The last line says where bugs go: the maintainers' address.
    const std::size_t last_line = out.rfind('\n', out.size() - 2) + 1;
    EXPECT_EQ(out.substr(last_line, 15), "Report bugs to ") << out;
    EXPECT_NE(out.find('@', last_line), std::string::npos) << out;
  } else {
    EXPECT_EQ(out, *c.out) << visible(out);
  }
  // Standard error is the terminal; the terminal's own output processing
  // turns each line feed into CR LF. Nothing else may reach it: no query, no
  // mode, no change to its settings.
  std::string terminal = game.output();
  terminal.erase(std::remove(terminal.begin(), terminal.end(), '\r'), terminal.end());
  EXPECT_EQ(terminal, c.err) << visible(game.output());
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

// "--" ends the options and none follows: the game starts on the terminal.
TEST(CommandLineEndOfOptionsTest, PlaysTheGame) {
  PtySession game({}, {VIRPELOKA_BINARY, "--"});
  EXPECT_TRUE(game.wait_for_text("Mr. Kvirbel"))
      << visible(game.output());
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
