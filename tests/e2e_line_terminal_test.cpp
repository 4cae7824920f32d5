// The game on a terminal that cannot place its cursor (TERM=dumb), in a
// pseudo-terminal left in its own cooked mode: the story comes as lines,
// the terminal edits and echoes each answer, Ctrl+C is its SIGINT.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"

namespace {

using namespace std::chrono_literals;
using testterm::exited_with;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::read_file;
using testterm::visible;

PtyOptions dumb_terminal() {
  PtyOptions options;
  options.term = "dumb";
  options.answer_queries = false;
  return options;
}

// What the terminal shows as bytes. Its own output processing (ONLCR) turns
// a line feed into CR LF, so the game writes LF alone: a CR CR LF would be
// a line end written twice over.
std::string shown(const std::string& output) {
  EXPECT_EQ(output.find("\r\r\n"), std::string::npos) << visible(output);
  return output;
}

// How many prompts the output holds.
int prompts(const std::string& output) {
  int count = 0;
  for (std::size_t at = output.find("\n? "); at != std::string::npos;
       at = output.find("\n? ", at + 1)) {
    ++count;
  }
  return count;
}

// Waits for prompt number `n` and for the output to rest after it.
bool wait_for_prompt(PtySession& game, int n) {
  const bool came = game.wait_until([&] { return prompts(game.output()) >= n; }, 20s);
  game.settle(100ms);
  return came;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The walk of the redirected transcript (lines ending in CR LF), typed answer by answer: the
// terminal shows exactly the transcript, since its echo of each typed line
// stands where the transcript has the answer.
TEST(LineTerminalTest, TypedWalkShowsTheTranscriptAndLeavesTheTerminalAsItWas) {
  const std::string expected = read_file(VIRPELOKA_FIXTURES_DIR "/redirected_walk.out");
  const std::vector<std::string> answers =
      lines_of(read_file(VIRPELOKA_FIXTURES_DIR "/redirected_walk.in"));
  ASSERT_FALSE(expected.empty());
  ASSERT_FALSE(answers.empty());
  PtySession game(dumb_terminal());
  int n = 0;
  for (const std::string& answer : answers) {
    ASSERT_TRUE(wait_for_prompt(game, ++n)) << "prompt " << n << "\n" << visible(game.output());
    game.send(answer + "\r");
  }
  ASSERT_TRUE(exited_with(game.wait_exit(20s), 0)) << visible(game.output());
  EXPECT_EQ(game.output().find('\x1b'), std::string::npos) << "an escape sequence was sent";
  EXPECT_EQ(shown(game.output()), expected) << visible(game.output());
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

// With standard output going to a file, the terminal's echo does not reach
// the transcript: the file holds the answers as a redirected run writes them.
TEST(LineTerminalTest, TypedWalkToAFileWritesTheWholeTranscript) {
  const std::string expected = read_file(VIRPELOKA_FIXTURES_DIR "/redirected_walk.out");
  const std::vector<std::string> answers =
      lines_of(read_file(VIRPELOKA_FIXTURES_DIR "/redirected_walk.in"));
  testterm::TempDir dir;
  PtyOptions options = dumb_terminal();
  options.stdout_path = dir.file("out");
  PtySession game(options);
  int n = 0;
  for (const std::string& answer : answers) {
    ++n;
    ASSERT_TRUE(game.wait_until([&] { return prompts(read_file(dir.file("out"))) >= n; }, 20s))
        << "prompt " << n << "\n" << visible(read_file(dir.file("out")));
    game.settle(100ms);
    game.send(answer + "\r");
  }
  ASSERT_TRUE(exited_with(game.wait_exit(20s), 0)) << visible(read_file(dir.file("out")));
  const std::string out = read_file(dir.file("out"));
  EXPECT_EQ(out, expected) << visible(out);
  EXPECT_EQ(game.output().find('\x1b'), std::string::npos) << "an escape sequence was sent";
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

// Ctrl+C is the terminal's own SIGINT here: the typed line is broken off as
// by the break key, with no return prompt that would need Enter.
TEST(LineTerminalTest, CtrlCBreaksOffWithStatusZero) {
  PtySession game(dumb_terminal());
  ASSERT_TRUE(wait_for_prompt(game, 1)) << visible(game.output());
  game.send("12");
  game.settle(100ms);
  game.send("\x03");
  ASSERT_TRUE(exited_with(game.wait_exit(), 0)) << visible(game.output());
  const std::string out = shown(game.output());
  EXPECT_NE(out.find("? 12"), std::string::npos) << visible(out);
  EXPECT_EQ(out.substr(out.size() - 9), "*Break*\r\n") << visible(out);
  EXPECT_EQ(out.find("Hit any key"), std::string::npos) << visible(out);
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

// Ctrl+D on an empty line ends the input as a stream's end does.
TEST(LineTerminalTest, EndOfInputIsTheFatalErrorOfAStream) {
  PtySession game(dumb_terminal());
  ASSERT_TRUE(wait_for_prompt(game, 1)) << visible(game.output());
  game.send("\x04");
  ASSERT_TRUE(exited_with(game.wait_exit(), 1)) << visible(game.output());
  const std::string out = shown(game.output());
  EXPECT_NE(out.find("? \r\nInput past end of file in module STORY    at address "),
            std::string::npos)
      << visible(out);
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

}  // namespace
