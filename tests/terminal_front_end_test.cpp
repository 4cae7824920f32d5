// The game's console through the terminal front end over a fake host with a
// fake clock: pauses, the flow of answer input, the start-up questions and
// the ends, with no terminal and no sleeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "terminal/host.h"
#include "console/game_console.h"
#include "terminal/terminal_front_end.h"
#include "screen_text.h"
#include "vterm_screen.h"

namespace console {
namespace {

constexpr std::int64_t kMs = 1'000'000;

// The process end, thrown by the fake host so that a test sees it.
struct ProcessEnded {
  int status;
};

// A host with a fake clock and scripted input: each chunk of bytes arrives at
// its time. Records what goes to the screen and to standard output.
class FakeHost final : public terminal::Host {
 public:
  FakeHost(bool input_terminal, bool output_terminal)
      : input_terminal_(input_terminal), output_terminal_(output_terminal) {}

  void arrive(std::int64_t at_ns, std::string bytes) { input_.push_back({at_ns, std::move(bytes)}); }
  void end_input() { ends_ = true; }

  bool input_is_terminal() const override { return input_terminal_; }
  bool output_is_terminal() const override { return output_terminal_; }
  bool has_screen() const override { return input_terminal_ || output_terminal_; }
  DisplaySize terminal_size() override { return {}; }
  bool is_linux_console() const override { return false; }
  std::int64_t now_ns() override { return now_; }

  terminal::WaitResult wait(std::optional<std::int64_t> deadline_ns, bool watch_input) override {
    screen_at_waits.push_back(screen_bytes.size());
    terminal::WaitResult result;
    if (watch_input && !input_.empty() && (!deadline_ns || input_.front().at <= *deadline_ns)) {
      now_ = std::max(now_, input_.front().at);
      result.input_ready = true;
    } else if (watch_input && input_.empty() && ends_) {
      result.input_ready = true;
    } else if (deadline_ns) {
      now_ = std::max(now_, *deadline_ns);
      result.timed_out = true;
    } else {
      throw std::runtime_error("the console waits forever");
    }
    return result;
  }

  terminal::ReadResult read_input() override {
    terminal::ReadResult result;
    if (!input_.empty() && input_.front().at <= now_) {
      result.bytes = input_.front().bytes;
      input_.pop_front();
    } else if (input_.empty() && ends_) {
      result.ended = true;
    }
    return result;
  }
  void discard_input() override {}
  void write_screen(std::string_view bytes) override { screen_bytes += bytes; }
  void add_terminal_mode(std::string_view set, std::string_view reset, bool) override {
    screen_bytes += set;
    resets.emplace_back(reset);
  }
  void write_output(std::string_view bytes) override { output += bytes; }
  std::optional<std::string> take_terminal() override { return std::nullopt; }
  void retake_terminal() override {}
  void write_before_restore(std::string_view bytes) override {
    before_restore += bytes;
    if (restored) throw std::runtime_error("bytes for the restore after it ran");
  }
  void restore() override { restored = true; }

  std::string screen_bytes;
  std::vector<std::size_t> screen_at_waits;  // how much of screen_bytes each wait() found
  std::string before_restore;  // what write_before_restore() was given
  std::string output;
  std::vector<std::string> resets;  // what each mode taken sends at the end
  bool restored = false;

 private:
  struct Chunk {
    std::int64_t at;
    std::string bytes;
  };
  bool input_terminal_;
  bool output_terminal_;
  std::deque<Chunk> input_;
  bool ends_ = false;
  std::int64_t now_ = 1000 * kMs;
};

// The process's end as the terminal front end takes it, for a test to see.
void throw_end(int status) { throw ProcessEnded{status}; }

// The console over `host`, started, with the screen cleared: where the story
// stands before its first answer.
struct StartedConsole {
  explicit StartedConsole(FakeHost& host) : front_end(host, throw_end), console(front_end) {
    console.start_console();
    console.clear_screen();
  }
  terminal::TerminalFrontEnd front_end;
  GameConsole console;
};

std::string cp437(std::string_view utf8) { return cp437_from_utf8(utf8); }

TEST(RedirectedFrontEnd, WritesLinesPromptsAndFinishedLinesWithCrLf) {
  FakeHost host(false, false);
  host.arrive(0, "1,2\r\n\"1\"\r\n");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.set_color(12);
  console.print_line(cp437("Menetkö..."));
  console.read_answer();
  EXPECT_EQ(console.answer(), "1");
  // The transcript is gathered in the front end and written before the next
  // wait, here a pause's.
  EXPECT_EQ(host.output, "");
  console.pause_seconds(1);
  EXPECT_EQ(host.output, "Menetkö...\r\n? 1,2\r\n\r\nRedo from start\r\n? \"1\"\r\n");
  EXPECT_TRUE(host.screen_bytes.empty());
}

TEST(RedirectedFrontEnd, EndOfInputIsAFatalErrorWithStatusOne) {
  FakeHost host(false, false);
  host.arrive(0, "12");
  host.end_input();
  terminal::TerminalFrontEnd front_end(host, throw_end);
  GameConsole console(front_end);
  console.start_console();
  console.set_call_site(0x0001002A);
  try {
    console.read_answer();
    FAIL() << "read_answer returned at the end of input";
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(host.output, "? \r\nInput past end of file in module STORY    at address 0001:002A\r\n");
  EXPECT_TRUE(host.restored);
}

TEST(RedirectedFrontEnd, LineFeedAloneEndsALineAndCrLfIsOneEnter) {
  FakeHost host(false, false);
  host.arrive(0, "2\n\r\n3\r\n");
  terminal::TerminalFrontEnd front_end(host, throw_end);
  GameConsole console(front_end);
  console.start_console();
  std::string answers;
  for (int i = 0; i < 3; ++i) {
    console.read_answer();
    answers += "[" + console.answer() + "]";
  }
  EXPECT_EQ(answers, "[2][][3]");
}

TEST(RedirectedFrontEnd, BreakByteEndsWithStatusZeroAndNoPrompt) {
  FakeHost host(false, false);
  host.arrive(0, "12\x03" "more");
  terminal::TerminalFrontEnd front_end(host, throw_end);
  GameConsole console(front_end);
  console.start_console();
  try {
    console.read_answer();
    FAIL();
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(host.output, "? *Break*\r\n");
}

TEST(RedirectedFrontEnd, IllegalColourIsAFatalError) {
  FakeHost host(false, false);
  terminal::TerminalFrontEnd front_end(host, throw_end);
  GameConsole console(front_end);
  console.start_console();
  try {
    console.set_color(32);
    FAIL();
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_NE(host.output.find("Illegal function call in module STORY    at address "), std::string::npos);
}

TEST(TerminalFrontEndScreen, RefusedLineLayout) {
  FakeHost host(true, true);
  host.arrive(1010 * kMs, "1,2\r");
  host.arrive(1020 * kMs, "2\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.print_line(cp437("1. Kauppaan 2. Pihalle"));
  console.read_answer();
  EXPECT_EQ(console.answer(), "2");
  const Screen& screen = console.screen();
  EXPECT_EQ(trimmed_row_text(screen, 2), "? 1,2");
  EXPECT_EQ(trimmed_row_text(screen, 3), "");
  EXPECT_EQ(trimmed_row_text(screen, 4), "Redo from start");
  EXPECT_EQ(trimmed_row_text(screen, 5), "? 2");
  EXPECT_EQ(screen.cursor_row, 6);
  EXPECT_EQ(screen.cursor_column, 1);
  EXPECT_FALSE(host.screen_bytes.empty());
}

TEST(TerminalFrontEndScreen, BreakWritesBehindTheTypedTextThenThePrompt) {
  FakeHost host(true, true);
  host.arrive(0, "12");
  host.arrive(5 * kMs, "\x03");
  host.arrive(2000 * kMs, "x");
  StartedConsole started(host);
  GameConsole& console = started.console;
  try {
    console.read_answer();
    FAIL();
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(trimmed_row_text(console.screen(), 1), "? 12*Break*");
  EXPECT_EQ(trimmed_row_text(console.screen(), 2), "Hit any key to return to system");
  EXPECT_EQ(console.screen().cursor_row, 3);
}

TEST(TerminalFrontEndScreen, KeysDuringTheReturnPromptDelayAreDiscarded) {
  FakeHost host(true, true);
  host.arrive(0, "\x03");
  host.arrive(100 * kMs, "a");  // within the delay: thrown away
  StartedConsole started(host);
  GameConsole& console = started.console;
  EXPECT_THROW(console.read_answer(), std::runtime_error);  // waits on for a real key
}

TEST(TerminalFrontEndPause, AKeyEndsThePauseAndStandsFirstInTheNextLine) {
  FakeHost host(true, true);
  host.arrive(1000 * kMs + 800 * kMs, "4");
  host.arrive(1000 * kMs + 900 * kMs, "\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.pause_seconds(1);
  EXPECT_EQ(host.now_ns(), 1800 * kMs);
  console.read_answer();
  EXPECT_EQ(console.answer(), "4");
}

TEST(TerminalFrontEndPause, AKeyTypedBeforeThePauseDoesNotShortenIt) {
  FakeHost host(true, true);
  host.arrive(0, "7");
  host.arrive(5000 * kMs, "\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  const std::int64_t start = host.now_ns();
  console.pause_seconds(1);
  const double length = static_cast<double>(host.now_ns() - start) / 1e9;
  EXPECT_GE(length, 0.934);
  EXPECT_LE(length, 0.989);
  console.read_answer();
  EXPECT_EQ(console.answer(), "7");
}

TEST(TerminalFrontEndPause, RedirectedInputDoesNotEndAPause) {
  FakeHost host(false, true);
  host.arrive(0, "1\r");
  terminal::TerminalFrontEnd front_end(host, throw_end);
  GameConsole console(front_end);
  console.start_console();
  const std::int64_t start = host.now_ns();
  console.pause_seconds(2);
  EXPECT_GE(host.now_ns() - start, 1922 * kMs);
  console.read_answer();
  EXPECT_EQ(console.answer(), "1");
}

TEST(TerminalFrontEndEnd, NormalEndShowsNoPromptAndRemovesTheKeyBar) {
  FakeHost host(true, true);
  host.arrive(0, "\x14\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.read_answer();
  EXPECT_TRUE(console.screen().key_bar_shown);
  try {
    console.end_program();
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_FALSE(console.screen().key_bar_shown);
  EXPECT_EQ(trimmed_row_text(console.screen(), 25), "");
  EXPECT_EQ(host.output, "");
}

// A keyboard whose terminal went away (its read ends) ends the run at once
// with status 1, wherever the console stands: no prompt, no report, and
// nothing drawn after the frame it was waiting on.
TEST(TerminalFrontEndEnd, AKeyboardThatWentAwayEndsAtOnceWithStatusOne) {
  enum class Where { start, answer, pause };
  const struct {
    const char* name;
    Where where;
  } cases[] = {{"during the start's questions", Where::start},
               {"in an answer", Where::answer},
               {"in a pause", Where::pause}};
  for (const auto& c : cases) {
    FakeHost host(true, true);
    if (c.where != Where::start) host.arrive(1700 * kMs, "12");
    host.end_input();
    terminal::TerminalFrontEnd front_end(host, throw_end);
    GameConsole console(front_end);
    std::optional<int> status;
    bool started = false;
    try {
      console.start_console();
      started = true;
      console.clear_screen();
      console.print_line(cp437("Menetkö..."));
      if (c.where == Where::pause) console.pause_seconds(5);
      console.read_answer();
    } catch (const ProcessEnded& end) {
      status = end.status;
    }
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(started, c.where != Where::start) << c.name;
    EXPECT_TRUE(host.restored) << c.name;
    EXPECT_EQ(host.output, "") << c.name;
    testterm::VtScreen vt(25, 80);
    vt.feed(host.screen_bytes + host.before_restore);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(vt.row_text(row).find("Hit any key"), std::string::npos) << c.name;
      EXPECT_EQ(vt.row_text(row).find("12"), std::string::npos) << c.name << ": keys shown";
    }
  }
}

// The end's frame is not written on its own: the host sends it with the
// bytes that put the terminal back, in one write.
TEST(TerminalFrontEndEnd, TheLastFrameGoesToTheHostWithItsRestore) {
  FakeHost host(true, true);
  host.arrive(0, "\x14\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.read_answer();
  const std::string before_end = host.screen_bytes;
  EXPECT_THROW(console.end_program(), ProcessEnded);
  EXPECT_EQ(host.screen_bytes, before_end);
  testterm::VtScreen vt(25, 80);
  vt.feed(host.screen_bytes + host.before_restore);
  EXPECT_EQ(vt.row_text(25), "");
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_TRUE(host.restored);
}

// The end's write sets no cursor colour or form that its own restore puts
// back a moment later.
TEST(TerminalFrontEndEnd, TheLastWriteSetsNoCursorLookThatTheRestoreUndoes) {
  FakeHost host(true, true);
  host.arrive(1030 * kMs, "\x1bP1$r2 q\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?62;c");
  StartedConsole started(host);
  GameConsole& console = started.console;
  // The credits' way: a pause hides the cursor, the last lines come in
  // another colour, and the end shows the cursor after them.
  console.pause_seconds(1);
  console.set_color(14);
  console.print_line("Loppu");
  EXPECT_THROW(console.end_program(), ProcessEnded);
  ASSERT_TRUE(host.restored);
  ASSERT_NE(host.before_restore.find("Loppu"), std::string::npos);
  EXPECT_EQ(host.before_restore.find("\x1b]12;"), std::string::npos) << testing::PrintToString(host.before_restore);
  EXPECT_EQ(host.before_restore.find(" q"), std::string::npos) << testing::PrintToString(host.before_restore);
}

}  // namespace
}  // namespace console

namespace console {
namespace {

TEST(TerminalFrontEndQueries, KittyOfferedInTimeIsTakenBeforeTheFirstFrame) {
  FakeHost host(true, true);
  host.arrive(1030 * kMs, "\x1b[?0u\x1b[?62;c");
  host.arrive(1200 * kMs, "1\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.read_answer();
  const std::size_t push = host.screen_bytes.find("\x1b[>27u");
  ASSERT_NE(push, std::string::npos);
  EXPECT_LT(push, host.screen_bytes.find("\x1b[2J"));
  EXPECT_EQ(console.answer(), "1");
}

// The end's DECSCUSR: CSI Ps SP q, with the style the terminal reported.
bool puts_back_cursor_style(const FakeHost& host, const std::string& style) {
  return std::find(host.resets.begin(), host.resets.end(), "\x1b[" + style + " q") !=
         host.resets.end();
}

TEST(TerminalFrontEndQueries, AnswersAfterTheWaitAreNeitherModesNorKeys) {
  FakeHost host(true, true);
  // Nothing within the 500 ms of the wait: the offers come later (a slow
  // link, or typed or pasted by hand), with the cursor style and the device
  // attributes.
  host.arrive(2000 * kMs, "\x1b[?0u\x1b[?2026;2$y\x1bP1$r2 q\x1b\\\x1b[?62;c");
  host.arrive(2100 * kMs, "1\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.read_answer();
  EXPECT_EQ(host.screen_bytes.find("\x1b[>27u"), std::string::npos) << "kitty pushed";
  EXPECT_EQ(host.screen_bytes.find("\x1b[?2026h"), std::string::npos) << "synchronized output";
  EXPECT_EQ(console.answer(), "1");
  EXPECT_TRUE(puts_back_cursor_style(host, "0"));
}

TEST(TerminalFrontEndQueries, ACursorStyleCutByTheWaitsEndIsPutBack) {
  FakeHost host(true, true);
  // The answer begins within the 500 ms and ends after them.
  host.arrive(1490 * kMs, "\x1bP1$r2");
  host.arrive(1550 * kMs, " q\x1b\\\x1b[?62;c");
  host.arrive(1600 * kMs, "1\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.read_answer();
  EXPECT_TRUE(puts_back_cursor_style(host, "2"));
  EXPECT_FALSE(puts_back_cursor_style(host, "0"));
  EXPECT_EQ(console.answer(), "1");
}

// The cursor colour is set only where the end can put it back; where it is
// not, the overwrite cursor stays an underline only on a terminal whose
// default foreground (in which it draws the cursor then) is light.
TEST(TerminalFrontEndQueries, CursorColourAndFormFollowTheAnswers) {
  const struct {
    const char* answers;
    const char* reset;         // the end's cursor colour, or "" for none
    const char* overwrite;     // the overwrite cursor's DECSCUSR; "": the mark is drawn
  } cases[] = {
      {"\x1b]12;#ff8000\x07", "\x1b]12;#ff8000\a", "3"},
      {"\x1bP>|XTerm(379)\x1b\\", "\x1b]112\a", "3"},
      // Where the terminal takes the reset, the reset ends it, not the
      // reported colour (alacritty reports black for its default).
      {"\x1b]12;rgb:0000/0000/0000\x07\x1bP>|XTerm(379)\x1b\\", "\x1b]112\a", "3"},
      {"\x1bP>|urxvt\x1b\\", "", "2"},
      {"", "", "2"},
      {"\x1b]10;rgb:ffff/ffff/ffff\x1b\\", "", "3"},
      {"\x1b]10;rgb:aa/aa/aa\x07", "", "3"},
      {"\x1b]10;#e0e0e0\x07", "", "3"},
      {"\x1b]10;#fff\x07", "", "3"},
      // A dark foreground: the mark is drawn into the cells (a test below).
      {"\x1b]10;rgb:0000/0000/0000\x07", "", ""},
      {"\x1b]10;rgb:0/0/f\x07", "", ""},  // pure blue: dark on black
      {"\x1b]10;#000000\x07", "", ""},
      {"\x1b]10;rgb:zz/zz/zz\x07", "", "2"},
      {"\x1b]10;rgb:ff/ff\x07", "", "2"},
      {"\x1b]10;white\x07", "", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    FakeHost host(true, true);
    host.arrive(1030 * kMs, std::string(c.answers) + "\x1b[?62;c");
    host.arrive(1200 * kMs, "1\r");
    StartedConsole started(host);
    started.console.read_answer();
    const bool coloured = *c.reset != '\0';
    EXPECT_EQ(host.screen_bytes.find("\x1b]12;rgb:") != std::string::npos, coloured);
    EXPECT_EQ(std::count(host.resets.begin(), host.resets.end(), std::string(c.reset)),
              coloured ? 1 : 0);
    if (*c.overwrite != '\0') {
      EXPECT_NE(host.screen_bytes.find(std::string("\x1b[") + c.overwrite + " q"), std::string::npos);
    } else {
      EXPECT_EQ(host.screen_bytes.find("\x1b[?25h"), std::string::npos) << "the terminal's cursor shown";
    }
  }
}

// A light theme (a dark default foreground) on a terminal whose cursor
// colour the game cannot set: its own cursor may be as dark as the game's
// black cells (mlterm's cursor_bg_color), so the game draws the mark itself,
// a block in the text's colours, with the terminal's cursor hidden in
// overwrite mode and blinking over the mark in insert mode. The end leaves
// no mark behind.
TEST(TerminalFrontEndQueries, ALightThemeWithAColourThatCannotBeSetGetsADrawnMark) {
  FakeHost host(true, true);
  host.arrive(1030 * kMs, "\x1bP1$r2 q\x1b\\\x1b]10;rgb:0000/0000/0000\x1b\\\x1b[?62;c");
  // "ab", Home (the mark over text), Ins (insert mode), then Enter.
  host.arrive(1200 * kMs, "ab");
  host.arrive(1300 * kMs, "\x1b[H");
  host.arrive(1400 * kMs, "\x1b[2~");
  host.arrive(1500 * kMs, "\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.read_answer();
  EXPECT_EQ(host.screen_bytes.find("\x1b]12;rgb:"), std::string::npos) << "its colour was set";
  // The screen as each wait for a key found it: the cell of the mark, and
  // the terminal's cursor.
  const struct {
    int mark_column;
    int background;
    int foreground;
    bool cursor_shown;
  } expected[] = {{3, 7, -1, false}, {5, 7, -1, false}, {3, 7, 0, false}, {3, 7, 0, true}};
  testterm::VtScreen vt(25, 80);
  std::size_t fed = 0;
  std::size_t step = 0;
  for (const std::size_t at : host.screen_at_waits) {
    if (at == fed) continue;
    vt.feed(host.screen_bytes.substr(fed, at - fed));
    fed = at;
    if (vt.row_text(1).rfind("?", 0) != 0) continue;
    ASSERT_LT(step, std::size(expected)) << testing::PrintToString(host.screen_bytes);
    SCOPED_TRACE("step " + std::to_string(step));
    const auto& want = expected[step++];
    const testterm::VtCell mark = vt.cell(1, want.mark_column);
    EXPECT_EQ(mark.background, want.background);
    if (want.foreground >= 0) {
      EXPECT_EQ(mark.foreground, want.foreground);
    }
    EXPECT_EQ(vt.cursor_visible(), want.cursor_shown);
    if (want.cursor_shown) {
      EXPECT_EQ(vt.cursor_row(), 1);
      EXPECT_EQ(vt.cursor_column(), want.mark_column);
      EXPECT_EQ(vt.cursor_shape(), testterm::VtCursorShape::block);
    }
  }
  EXPECT_EQ(step, std::size(expected));
  EXPECT_THROW(console.end_program(), ProcessEnded);
  vt.feed(host.screen_bytes.substr(fed) + host.before_restore);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_LE(vt.cell(row, column).background, 0) << row << ", " << column;
    }
  }
}

TEST(TerminalFrontEndQueries, NoQueryIsOutAfterTheDeviceAttributes) {
  FakeHost host(true, true);
  host.arrive(1030 * kMs, "\x1b[?62;c");
  // Late: the offer switches nothing on, and the answer is thrown away.
  host.arrive(1200 * kMs, "\x1b[?0u\x1bP1$r2 q\x1b\\\r");
  StartedConsole started(host);
  GameConsole& console = started.console;
  console.read_answer();
  EXPECT_EQ(host.screen_bytes.find("\x1b[>27u"), std::string::npos) << "kitty pushed";
  EXPECT_EQ(console.answer(), "");
  EXPECT_TRUE(puts_back_cursor_style(host, "0"));
}

}  // namespace
}  // namespace console
