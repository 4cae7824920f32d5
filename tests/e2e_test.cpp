// End-to-end tests: the game run in a pseudo-terminal and read back through a
// terminal emulator, plus a few tests of that harness itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"
#include "vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using testterm::ExitResult;
using testterm::TempDir;
using testterm::read_file;
using testterm::write_file;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::VtCursorShape;
using testterm::VtScreen;
using testterm::dump;
using testterm::exited_with;
using testterm::visible;
using testterm::rows_read;
using testterm::key_bar_text;
using testterm::kGrocery;
using testterm::kOpening;
using testterm::kReturnPrompt;
using testterm::kTitle;

using testterm::kBlack;
using testterm::kLightGreen;
using testterm::kLightGrey;
using testterm::kLightRed;
using testterm::kWhite;

// The terminal's default colour, as the emulator reports it.
constexpr int kDefaultColour = -1;
// Any foreground: only the background is checked.
constexpr int kAnyColour = -2;

const std::vector<std::string> kYard = {"Olet omalla pihallasi. Menetkö...", "1. kauppa 2. kioski"};

// ---------------------------------------------------------------------------
// Helpers

std::string fixture_path(std::string_view name) {
  return (std::filesystem::path(VIRPELOKA_FIXTURES_DIR) / name).string();
}



// Whether cells `first_column` to `last_column` of `row` have this foreground
// (unless kAnyColour) and background; names the first cell that differs.
::testing::AssertionResult cells_coloured(const VtScreen& screen, int row, int first_column,
                                          int last_column, int foreground, int background) {
  for (int column = first_column; column <= last_column; ++column) {
    testterm::VtCell cell = screen.cell(row, column);
    if ((foreground != kAnyColour && cell.foreground != foreground) ||
        cell.background != background) {
      return ::testing::AssertionFailure()
             << "cell at row " << row << ", column " << column << " has foreground "
             << cell.foreground << " on " << cell.background << ", wanted " << foreground
             << " on " << background;
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether every visible glyph (not a blank) of `row` has this foreground.
::testing::AssertionResult glyphs_coloured(const VtScreen& screen, int row, int foreground) {
  for (int column = 1; column <= screen.columns(); ++column) {
    testterm::VtCell cell = screen.cell(row, column);
    if (cell.glyph != U' ' && cell.foreground != foreground) {
      return ::testing::AssertionFailure() << "glyph at row " << row << ", column " << column
                                           << " has foreground " << cell.foreground
                                           << ", wanted " << foreground;
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether the grid's W x H cells all stand on explicit black.
::testing::AssertionResult grid_on_black(const VtScreen& screen, int rows = 25, int columns = 80) {
  for (int row = 1; row <= rows; ++row) {
    auto result = cells_coloured(screen, row, 1, columns, kAnyColour, kBlack);
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

// Whether every cell right of and below the W x H grid is a blank in the
// terminal's default colours.
::testing::AssertionResult outside_grid_untouched(const VtScreen& screen, int rows = 25,
                                                  int columns = 80) {
  for (int row = 1; row <= screen.rows(); ++row) {
    int first = row <= rows ? columns + 1 : 1;
    for (int column = first; column <= screen.columns(); ++column) {
      testterm::VtCell cell = screen.cell(row, column);
      if (cell.glyph != U' ' || cell.foreground != kDefaultColour ||
          cell.background != kDefaultColour) {
        return ::testing::AssertionFailure()
               << "cell at row " << row << ", column " << column << " outside the grid holds U+"
               << std::hex << static_cast<unsigned>(cell.glyph) << std::dec << " in "
               << cell.foreground << " on " << cell.background;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether the DEC private mode `mode` ("?25", "?7") stands set at the end of
// `output`: its last reset is followed by a set. With `required`, a set must
// have been sent even if no reset was.
::testing::AssertionResult mode_set_at_end(const std::string& output, const std::string& mode,
                                           bool required) {
  std::size_t last_set = output.rfind("\x1b[" + mode + "h");
  std::size_t last_reset = output.rfind("\x1b[" + mode + "l");
  if (last_reset == std::string::npos && (!required || last_set != std::string::npos)) {
    return ::testing::AssertionSuccess();
  }
  if (last_set != std::string::npos &&
      (last_reset == std::string::npos || last_set > last_reset)) {
    return ::testing::AssertionSuccess();
  }
  std::string tail = output.substr(output.size() - std::min<std::size_t>(output.size(), 200));
  return ::testing::AssertionFailure() << "CSI " << mode << " h does not follow the last CSI "
                                       << mode << " l; the output ends with: " << visible(tail);
}

// The first `columns` characters of a UTF-8 text.
std::string first_columns(std::string_view utf8, int columns) {
  std::size_t end = 0;
  for (int taken = 0; end < utf8.size(); ++end) {
    bool starts_character = (static_cast<unsigned char>(utf8[end]) & 0xC0) != 0x80;
    if (starts_character && taken++ == columns) break;
  }
  return std::string(utf8.substr(0, end));
}

std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

PtyOptions terminal_of(int rows, int columns) {
  PtyOptions options;
  options.rows = rows;
  options.columns = columns;
  return options;
}

// Text lines as they would stand in a terminal before the game starts.
void fill_with_old_output(VtScreen& screen) {
  std::string old;
  for (int row = 1; row <= screen.rows(); ++row) {
    old += "\x1b[" + std::to_string(row) + ";1H\x1b[3" + std::to_string(row % 8) + "m";
    for (int column = 0; column < screen.columns(); ++column) {
      old += static_cast<char>('a' + (row + column) % 26);
    }
  }
  old += "\x1b[0m\x1b[1;1H";
  screen.feed(old);
}

// ---------------------------------------------------------------------------
// The harness itself, with /bin/sh as the child.

TEST(PtySessionTest, ShowsTheChildsCellsAndColours) {
  PtySession session(terminal_of(10, 40),
                     shell("printf '\\033[2J\\033[HAB\\033[91mC\\033[3;5H\\033[42;30mD\\033[0m'"));
  auto result = session.wait_exit();
  ASSERT_TRUE(exited_with(result, 0));
  VtScreen& screen = session.screen();
  EXPECT_EQ(screen.row_text(1), "ABC") << dump(screen);
  EXPECT_EQ(screen.row_text(3), "    D") << dump(screen);
  EXPECT_EQ(screen.cell(1, 1).foreground, kDefaultColour);
  EXPECT_EQ(screen.cell(1, 3).foreground, 9);
  EXPECT_EQ(screen.cell(3, 5).foreground, 0);
  EXPECT_EQ(screen.cell(3, 5).background, 2);
  EXPECT_EQ(screen.cell(3, 6).background, kDefaultColour);
  EXPECT_EQ(session.output().substr(0, 4), "\x1b[2J");
}

TEST(PtySessionTest, TerminalIsTheChildsOwnWhateverTheTestRunnerHas) {
  PtySession session(terminal_of(10, 40),
                     shell("[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo \"on a tty as $TERM\""));
  ASSERT_TRUE(exited_with(session.wait_exit(), 0));
  EXPECT_EQ(session.screen().row_text(1), "on a tty as xterm-256color") << dump(session.screen());
}

TEST(PtySessionTest, RedirectsStandardStreamsToFiles) {
  TempDir dir;
  write_file(dir.file("in"), "first\nsecond\n");
  PtyOptions options = terminal_of(10, 40);
  options.stdin_path = dir.file("in");
  options.stdout_path = dir.file("out");
  PtySession session(options, shell("cat; [ -t 0 ] || [ -t 1 ] || echo 'stderr on the tty' >&2"));
  ASSERT_TRUE(exited_with(session.wait_exit(), 0));
  EXPECT_EQ(read_file(dir.file("out")), "first\nsecond\n");
  EXPECT_EQ(session.screen().row_text(1), "stderr on the tty") << dump(session.screen());
}

TEST(PtySessionTest, SettingsShowWhatTheChildChanged) {
  // The child waits for a line before and after switching to raw mode, so
  // that each reading of the settings falls into a known phase.
  PtySession session(terminal_of(10, 40),
                     shell("read a; stty raw -echo; echo changed; read b; exit 3"));
  const std::string before = session.initial_terminal_settings();
  EXPECT_EQ(session.terminal_settings(), before);
  session.send("go\r");
  ASSERT_TRUE(session.wait_for_text("changed")) << dump(session.screen());
  EXPECT_NE(session.terminal_settings(), before);
  session.send("\n");
  auto result = session.wait_exit();
  ASSERT_TRUE(exited_with(result, 3));
  // Raw mode outlives the child: the check after a run sees what was left.
  EXPECT_NE(session.terminal_settings(), before);
}

TEST(PtySessionTest, SettingsPutBackCompareEqual) {
  PtySession session(terminal_of(10, 40),
                     shell("saved=$(stty -g); stty raw -echo -isig; stty \"$saved\"; echo done"));
  ASSERT_TRUE(exited_with(session.wait_exit(), 0));
  EXPECT_EQ(session.terminal_settings(), session.initial_terminal_settings());
}

TEST(PtySessionTest, ReportsDeathBySignal) {
  PtySession session(terminal_of(10, 40), shell("echo ready; exec sleep 10"));
  ASSERT_TRUE(session.wait_for_text("ready"));
  session.send_signal(SIGTERM);
  auto result = session.wait_exit();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->exited);
  EXPECT_EQ(result->signal, SIGTERM);
}

TEST(PtySessionTest, ResizeReachesTheChildAsSigwinch) {
  PtySession session(terminal_of(10, 40),
                     shell("trap 'echo \"winch $(stty size)\"' WINCH; echo ready; i=0; "
                           "while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done"));
  ASSERT_TRUE(session.wait_for_text("ready"));
  session.resize(12, 50);
  EXPECT_TRUE(session.wait_for_text("winch 12 50")) << dump(session.screen());
  EXPECT_EQ(session.screen().rows(), 12);
  EXPECT_EQ(session.screen().columns(), 50);
}

TEST(PtySessionTest, AnswersTheChildsDeviceAttributeQuery) {
  PtySession session(terminal_of(10, 40),
                     shell("stty -echo -icanon min 1 time 0; printf '\\033[c'; "
                           "reply=$(dd bs=1 count=3 2>/dev/null | od -An -tx1); "
                           "echo got $reply"));
  ASSERT_TRUE(exited_with(session.wait_exit(), 0));
  EXPECT_EQ(session.screen().row_text(1), "got 1b 5b 3f") << dump(session.screen());
}

// ---------------------------------------------------------------------------
// The game on a terminal.

class GameTest : public ::testing::Test {
 protected:
  // Starts the game on a terminal of `options` and waits until the opening
  // waits for its answer. `before_output` sees the emulator before anything
  // of the game reaches it.
  void start_at_opening(PtyOptions options = {}, void (*before_output)(VtScreen&) = nullptr) {
    game_ = std::make_unique<PtySession>(options);
    if (before_output != nullptr) before_output(game_->screen());
    std::vector<std::string> opening = kOpening;
    opening.push_back("?");
    ASSERT_TRUE(wait_for_screen(1, opening, 6, 3)) << dump(screen());
    game_->settle();
  }

  // Sends keys and reads until the game has answered them.
  void type(std::string_view keys) {
    game_->send(keys);
    game_->settle();
  }

  // Reads output until `rows` stand from `first_row` on and the cursor mark
  // shows at (cursor_row, cursor_column); false after the time limit.
  bool wait_for_screen(int first_row, const std::vector<std::string>& rows, int cursor_row,
                       int cursor_column) {
    int last_row = first_row + static_cast<int>(rows.size()) - 1;
    return game_->wait_until([&] {
      return screen().cursor_visible() && screen().cursor_row() == cursor_row &&
             screen().cursor_column() == cursor_column &&
             rows_read(screen(), first_row, rows, last_row);
    });
  }

  VtScreen& screen() { return game_->screen(); }

  std::unique_ptr<PtySession> game_;
};

TEST_F(GameTest, OpeningScreen) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening({}, fill_with_old_output));
  EXPECT_TRUE(rows_read(screen(), 1, {kOpening[0], kOpening[1], kOpening[2], kOpening[3],
                                      kOpening[4], "?"},
                        25));
  EXPECT_TRUE(cells_coloured(screen(), 1, 26, 36, kLightRed, kBlack));
  EXPECT_TRUE(glyphs_coloured(screen(), 1, kLightRed));
  for (int row = 2; row <= 6; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightGreen));
  EXPECT_TRUE(cells_coloured(screen(), 2, 1, 55, kAnyColour, kBlack));
  EXPECT_EQ(screen().cell(6, 1).glyph, U'?');
  EXPECT_EQ(screen().cell(6, 1).foreground, kLightGreen);
  EXPECT_EQ(screen().cell(2, 11).glyph, U'ö');
  EXPECT_TRUE(grid_on_black(screen()));
  EXPECT_EQ(screen().cursor_row(), 6);
  EXPECT_EQ(screen().cursor_column(), 3);
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_shape(), VtCursorShape::underline);
  EXPECT_EQ(screen().take_bells(), 0);
}

// One answer typed at the opening (or several typed ahead) and the screen
// that follows it.
struct AnswerCase {
  const char* name;
  std::string keys;
  std::vector<std::string> rows;  // from row 1; every later row is blank
  int cursor_row;
  int first_row_colour;
};

void PrintTo(const AnswerCase& answer, std::ostream* out) { *out << answer.name; }

class AnswerTest : public GameTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, LeadsToTheScreen) {
  const AnswerCase& answer = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send(answer.keys);
  wait_for_screen(1, answer.rows, answer.cursor_row, 3);
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, answer.rows, 25));
  EXPECT_TRUE(glyphs_coloured(screen(), 1, answer.first_row_colour));
  for (int row = 2; row <= 24; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightGreen));
  EXPECT_TRUE(grid_on_black(screen()));
  EXPECT_EQ(screen().cursor_row(), answer.cursor_row) << dump(screen());
  EXPECT_EQ(screen().cursor_column(), 3);
  EXPECT_TRUE(screen().cursor_visible());
}

std::vector<std::string> with_prompt(std::vector<std::string> rows) {
  rows.push_back("?");
  return rows;
}

std::vector<std::string> refused(const std::string& typed) {
  std::vector<std::string> rows = kOpening;
  rows.insert(rows.end(), {"? " + typed, "", "Redo from start", "?"});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Opening, AnswerTest,
    ::testing::Values(
        AnswerCase{"one_to_grocery", "1\r", with_prompt(kGrocery), 4, kLightGreen},
        AnswerCase{"two_to_yard", "2\r", with_prompt(kYard), 3, kLightGreen},
        AnswerCase{"empty_falls_through", "\r", with_prompt(kGrocery), 4, kLightGreen},
        AnswerCase{"three_falls_through", "3\r", with_prompt(kGrocery), 4, kLightGreen},
        AnswerCase{"twelve_falls_through", "12\r", with_prompt(kGrocery), 4, kLightGreen},
        AnswerCase{"blanks_trimmed", " 2  \r", with_prompt(kYard), 3, kLightGreen},
        AnswerCase{"quoted", "\"2\"\r", with_prompt(kYard), 3, kLightGreen},
        AnswerCase{"typed_ahead",
                   "2\r2\r",
                   {"AIH!! Sinut on kolkattu! Heräät metsästä. Menetkö...", "1. kauppaan 2. pankki",
                    "?"},
                   3,
                   kLightGreen},
        AnswerCase{"comma_refused", "1,2\r", refused("1,2"), 9, kLightRed},
        AnswerCase{"text_after_quote_refused", "\"2\"x\r", refused("\"2\"x"), 9,
                   kLightRed}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(GameTest, AnswerAfterRedoFromStartIsRead) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send("1,2\r");
  ASSERT_TRUE(wait_for_screen(1, refused("1,2"), 9, 3)) << dump(screen());
  game_->send("2\r");
  wait_for_screen(1, with_prompt(kYard), 3, 3);
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kYard), 25));
}

TEST_F(GameTest, CtrlTShowsAndHidesTheKeyBar) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send("12");
  ASSERT_TRUE(wait_for_screen(6, {"? 12"}, 6, 5)) << dump(screen());
  game_->send("\x14");  // Ctrl+T
  game_->wait_until([&] { return screen().row_text(25) == key_bar_text(); });
  game_->settle();
  EXPECT_EQ(screen().row_text(25), key_bar_text()) << dump(screen());
  EXPECT_EQ(screen().cell(25, 73).glyph, U'1');
  EXPECT_EQ(screen().cell(25, 74).glyph, U'0');
  EXPECT_TRUE(glyphs_coloured(screen(), 25, kLightGreen));
  EXPECT_TRUE(cells_coloured(screen(), 25, 1, 80, kAnyColour, kBlack));
  EXPECT_EQ(screen().row_text(6), "? 12");
  EXPECT_EQ(screen().cursor_row(), 6);
  EXPECT_EQ(screen().cursor_column(), 5);

  game_->send("\x14");
  game_->wait_until([&] { return screen().row_text(25).empty(); });
  game_->settle();
  EXPECT_EQ(screen().row_text(25), "") << dump(screen());
  EXPECT_TRUE(cells_coloured(screen(), 25, 1, 80, kAnyColour, kBlack));
  EXPECT_EQ(screen().row_text(6), "? 12");
  EXPECT_EQ(screen().cursor_column(), 5);

  // Shown again, the bar stays through the next scene's clear; the line
  // under edit was never touched, so "12" is the answer.
  game_->send("\x14\r");
  wait_for_screen(1, with_prompt(kGrocery), 4, 3);
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kGrocery), 24));
  EXPECT_EQ(screen().row_text(25), key_bar_text()) << dump(screen());
}

// Keys typed at the opening's prompt and what the line and cursor show then.
struct EditCase {
  const char* name;
  std::vector<std::string> keys;  // sent one by one, each answered first
  std::vector<std::string> rows;  // from row 6
  int cursor_row;
  int cursor_column;
  VtCursorShape shape;
  int bells;
};

void PrintTo(const EditCase& edit, std::ostream* out) { *out << edit.name; }

class EditTest : public GameTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditTest, ShowsTheLine) {
  const EditCase& edit = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  screen().take_bells();
  for (const std::string& key : edit.keys) type(key);
  wait_for_screen(6, edit.rows, edit.cursor_row, edit.cursor_column);
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, kOpening, 5));
  EXPECT_TRUE(rows_read(screen(), 6, edit.rows, 24));
  EXPECT_EQ(screen().cursor_row(), edit.cursor_row) << dump(screen());
  EXPECT_EQ(screen().cursor_column(), edit.cursor_column) << dump(screen());
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_shape(), edit.shape);
  EXPECT_EQ(screen().take_bells(), edit.bells);
  for (int row = 6; row <= 7; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightGreen));
}

const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kIns = "\x1b[2~";
const std::string kDel = "\x1b[3~";
const std::string kSs3Home = "\x1bOH";
const std::string kCtrlLeft = "\x1b[1;5D";
const std::string k78 = std::string(78, 'a');
constexpr auto kUnderline = VtCursorShape::underline;
constexpr auto kBlock = VtCursorShape::block;

INSTANTIATE_TEST_SUITE_P(
    Keys, EditTest,
    ::testing::Values(
        EditCase{"typed", {"abc"}, {"? abc"}, 6, 6, kUnderline, 0},
        EditCase{"home", {"abc", kHome}, {"? abc"}, 6, 3, kUnderline, 0},
        EditCase{"end", {"abc", kHome, kEnd}, {"? abc"}, 6, 6, kUnderline, 0},
        EditCase{"ins_shows_block", {"abc", kHome, kIns}, {"? abc"}, 6, 3, kBlock, 0},
        EditCase{"ins_inserts", {"abc", kHome, kIns, "X"}, {"? Xabc"}, 6, 4, kBlock, 0},
        EditCase{"left_ends_insert", {"abc", kHome, kIns, "X", kLeft}, {"? Xabc"}, 6, 3,
                 kUnderline, 0},
        EditCase{"ctrl_r_flips_insert", {"1", "\x12"}, {"? 1"}, 6, 4, kBlock, 0},
        EditCase{"overwrite", {"abc", kHome, "X"}, {"? Xbc"}, 6, 4, kUnderline, 0},
        EditCase{"left_then_del", {"abc", kLeft, kDel}, {"? ab"}, 6, 5, kUnderline, 0},
        // st's Ins and Del without keypad-transmit mode: CSI 4 h, CSI P.
        EditCase{"st_ins", {"abc", kHome, "\x1b[4h", "X"}, {"? Xabc"}, 6, 4, kBlock, 0},
        EditCase{"st_del", {"abc", kLeft, "\x1b[P"}, {"? ab"}, 6, 5, kUnderline, 0},
        EditCase{"del_inside", {"abc", kLeft, kLeft, kDel}, {"? ac"}, 6, 4, kUnderline, 0},
        EditCase{"ss3_home", {"abc", kSs3Home, "Z"}, {"? Zbc"}, 6, 4, kUnderline, 0},
        EditCase{"backspace", {"abc", "\x7f"}, {"? ab"}, 6, 5, kUnderline, 0},
        EditCase{"lone_esc_clears", {"abc", "\x1b"}, {"?"}, 6, 3, kUnderline, 0},
        EditCase{"typing_after_esc", {"abc", "\x1b", "d"}, {"? d"}, 6, 4, kUnderline, 0},
        EditCase{"utf8_letters", {"ä", "Å"}, {"? äÅ"}, 6, 5, kUnderline, 0},
        // A mouse click's report (X10 form), left on by an earlier program.
        EditCase{"x10_mouse_report_enters_nothing", {"a", "\x1b[M !!", "b"}, {"? ab"}, 6, 5,
                 kUnderline, 0},
        EditCase{"right_at_end_adds_blank", {"1", kRight}, {"? 1"}, 6, 5, kUnderline, 0},
        EditCase{"tab", {"abc", "\t"}, {"? abc"}, 6, 11, kUnderline, 0},
        EditCase{"ctrl_left_word", {"ab cd", kCtrlLeft}, {"? ab cd"}, 6, 6, kUnderline, 0},
        EditCase{"up_beeps", {"1", kUp}, {"? 1"}, 6, 4, kUnderline, 1},
        EditCase{"full_row_moves_cursor_down", {k78}, {"? " + k78}, 7, 1, kUnderline, 0},
        EditCase{"left_from_next_row", {k78, kLeft}, {"? " + k78}, 6, 80, kUnderline, 0},
        EditCase{"line_runs_on", {k78, "bc"}, {"? " + k78, "bc"}, 7, 3, kUnderline, 0},
        EditCase{"full_line_beeps",
                 {std::string(255, 'a'), "b"},
                 {"? " + k78, std::string(80, 'a'), std::string(80, 'a'), std::string(17, 'a')},
                 9,
                 18,
                 kUnderline,
                 1}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// Keys sent one by one with a gap between them, as a typist's auto-repeat or
// a slow link delivers them, and the line they leave at the opening.
struct TimedKeysCase {
  const char* name;
  std::vector<std::string> keys;
  std::chrono::milliseconds gap;
  std::string line;  // the text after the prompt; the cursor stands after it
  int bells;
};

void PrintTo(const TimedKeysCase& timed, std::ostream* out) { *out << timed.name; }

class TimedKeysTest : public GameTest, public ::testing::WithParamInterface<TimedKeysCase> {};

TEST_P(TimedKeysTest, ShowsTheLine) {
  const TimedKeysCase& timed = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  screen().take_bells();
  for (std::size_t i = 0; i < timed.keys.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(timed.gap);
    game_->send(timed.keys[i]);
  }
  const int cursor_column = 3 + static_cast<int>(timed.line.size());
  wait_for_screen(6, {"? " + timed.line}, 6, cursor_column);
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, kOpening, 5));
  EXPECT_TRUE(rows_read(screen(), 6, {"? " + timed.line}, 24));
  EXPECT_EQ(screen().cursor_column(), cursor_column) << dump(screen());
  EXPECT_EQ(screen().take_bells(), timed.bells);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TimedKeysTest,
    ::testing::Values(
        // Left split by a slow link: ESC, then "[D" 60 ms later.
        TimedKeysCase{"left_split_by_a_slow_link", {"abc", "\x1b", "[D", "X"}, 60ms, "abX", 0},
        // Alt+Shift+P, Alt+] and Alt+Shift+_ where Alt is an Esc prefix (the
        // introducers of DCS, OSC and APC), then letters at 20 ms a key.
        TimedKeysCase{"alt_shift_p_then_typing", {"\x1bP", "a", "b", "c"}, 20ms, "abc", 1},
        TimedKeysCase{"alt_bracket_then_typing", {"\x1b]", "a", "b", "c"}, 20ms, "abc", 0},
        TimedKeysCase{"alt_shift_underscore_then_typing", {"\x1b_", "a", "b", "c"}, 20ms, "abc", 0},
        // Alt+Enter, Alt+Backspace, Ctrl+Alt+C and Ctrl+Alt+T where Alt is an
        // Esc prefix: silent, each sent in one write.
        TimedKeysCase{"alt_with_control_keys_is_silent",
                      {"2", "\x1b\r", "\x1b\x7f", "\x1b\x03", "\x1b\x14"}, 20ms, "2", 0},
        // A full set of the start-up answers long after the start: dropped.
        TimedKeysCase{"late_answers_type_nothing",
                      {"4",
                       "\x1b[?0u\x1b[>4;0m\x1b[?2026;2$y\x1bP1$r2 q\x1b\\\x1b]12;rgb:0/0/0\x07"
                       "\x1b]10;rgb:f/f/f\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?62;c",
                       "5"},
                      20ms, "45", 0}),
    [](const ::testing::TestParamInfo<TimedKeysCase>& info) { return std::string(info.param.name); });

// A lone Esc, and Enter well after the escape timeout: the line is cleared,
// then the empty answer goes on to the next scene in order.
TEST_F(GameTest, EscThenEnterLaterClearsAndSubmits) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send("2");
  ASSERT_TRUE(wait_for_screen(6, {"? 2"}, 6, 4)) << dump(screen());
  game_->send("\x1b");
  std::this_thread::sleep_for(300ms);
  game_->send("\r");
  EXPECT_TRUE(wait_for_screen(1, with_prompt(kGrocery), 4, 3)) << dump(screen());
}

TEST_F(GameTest, ScrollingKeepsTheBottomRow) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  // Seven refused lines take 21 rows below the opening's 5: the window
  // scrolls up by 3 and the key bar on row 25 stays.
  std::vector<std::string> rows = kOpening;
  std::string keys = "\x14";  // Ctrl+T
  for (int refusal = 0; refusal < 7; ++refusal) {
    keys += "1,2\r";
    rows.insert(rows.end(), {"? 1,2", "", "Redo from start"});
  }
  rows.push_back("?");
  rows.erase(rows.begin(), rows.begin() + 3);
  game_->send(keys);
  wait_for_screen(1, rows, 24, 3);
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, rows, 24));
  EXPECT_EQ(screen().row_text(25), key_bar_text()) << dump(screen());
  EXPECT_TRUE(grid_on_black(screen()));
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightGreen));
}

// GNU screen without defbce, as it comes (TERM=screen, no bce in its
// terminfo entry): erasing and scrolling leave the default background,
// which a light-themed terminal shows white. Every cell of the grid stays
// black all the same: the first screen, typed blanks, the key bar's gaps, a
// line cleared by Esc, scrolling, and the next scene's clear.
TEST_F(GameTest, ScreenWithoutBackgroundColorEraseShowsEveryCellBlack) {
  PtyOptions options;
  options.term = "screen";
  options.erase = testterm::VtErase::default_color;
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options, fill_with_old_output));
  EXPECT_TRUE(grid_on_black(screen())) << "the opening" << dump(screen());
  const struct {
    const char* what;
    std::string keys;
  } steps[] = {
      {"blanks typed in the answer", "1    2 "},
      {"the key bar", "\x14"},
      {"a line cleared by Esc", "\x1b"},
      {"refused lines that scroll", "1,2\r1,2\r1,2\r1,2\r1,2\r1,2\r1,2\r1,2\r"},
      {"the next scene", "1\r"},
  };
  for (const auto& step : steps) {
    type(step.keys);
    EXPECT_TRUE(grid_on_black(screen())) << step.what << dump(screen());
  }
  EXPECT_TRUE(rows_read(screen(), 1, {kGrocery[0], kGrocery[1], kGrocery[2], "?"}, 24));
  EXPECT_EQ(screen().row_text(25), key_bar_text());
}

TEST_F(GameTest, BreakShowsReturnPromptAndEndsAfterAKey) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send("12");
  ASSERT_TRUE(wait_for_screen(6, {"? 12"}, 6, 5)) << dump(screen());
  game_->send("\x03");  // Ctrl+C
  ASSERT_TRUE(game_->wait_for_text(kReturnPrompt)) << dump(screen());
  EXPECT_TRUE(rows_read(screen(), 1, {kOpening[0], kOpening[1], kOpening[2], kOpening[3],
                                      kOpening[4], "? 12*Break*", kReturnPrompt},
                        25));
  EXPECT_TRUE(glyphs_coloured(screen(), 6, kLightGreen));
  // The prompt ignores keys during its short delay: let it pass.
  game_->settle(500ms);
  EXPECT_FALSE(game_->wait_exit(0ms).has_value()) << "ended without a key";
  game_->send("x");
  ASSERT_TRUE(exited_with(game_->wait_exit(), 0));
  EXPECT_EQ(screen().row_text(7), kReturnPrompt) << "the key is not echoed" << dump(screen());
  EXPECT_EQ(screen().row_text(8), "");
  EXPECT_EQ(screen().row_text(6), "? 12*Break*") << dump(screen());
  EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_row(), 8);
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_TRUE(mode_set_at_end(game_->output(), "?25", true));
  EXPECT_TRUE(mode_set_at_end(game_->output(), "?7", false));
}

TEST_F(GameTest, SigtermEndPutsTheTerminalBack) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  EXPECT_NE(game_->terminal_settings(), game_->initial_terminal_settings())
      << "the game reads keys without the terminal's line editing";
  game_->send_signal(SIGTERM);
  auto result = game_->wait_exit();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->exited);
  EXPECT_EQ(result->signal, SIGTERM);
  EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_TRUE(mode_set_at_end(game_->output(), "?25", true));
  EXPECT_TRUE(mode_set_at_end(game_->output(), "?7", false));
}

TEST_F(GameTest, CreditsEndTheGame) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  // The road through the hold, typed ahead: grocery, took_potato,
  // market_hall, meat_counter, hounds_bone, hold, press_room.
  game_->send("1\r1\r1\r3\r1\r1\r1\r");
  const std::vector<std::string> press_room = {
      "Katsot Painokoneen taakse...", "Siellä on Ruotsia puhuva hahmo...", "Joka on...",
      "YRME KVIRBEL! Onneksi olkoon! Pääsit pelin läpi!", "", "Paina 1", "?"};
  ASSERT_TRUE(game_->wait_for_text("YRME KVIRBEL")) << dump(screen());
  ASSERT_TRUE(wait_for_screen(1, press_room, 7, 3)) << dump(screen());
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, press_room, 25));
  for (int row = 1; row <= 3; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightGreen));
  EXPECT_TRUE(glyphs_coloured(screen(), 4, kWhite));
  EXPECT_TRUE(screen().cell(4, 1).blink);
  EXPECT_TRUE(glyphs_coloured(screen(), 6, kLightGrey));
  EXPECT_FALSE(screen().cell(6, 1).blink);

  game_->send("1\r");
  ASSERT_TRUE(exited_with(game_->wait_exit(), 0)) << dump(screen());
  EXPECT_TRUE(rows_read(screen(), 1,
                        {"KOODAUS - KALPURVO", "", "GRAFIIKKA - KALPURVO", "",
                         "KIITOKSET - KALPURVO", "", "KAIKKI LOPUT - KALPURVO", "",
                         "Paina ALT+F4 lopettaaksesi"},
                        25));
  for (int row = 1; row <= 9; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightGrey));
  EXPECT_TRUE(grid_on_black(screen()));
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_row(), 10);
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
  EXPECT_TRUE(mode_set_at_end(game_->output(), "?25", true));
  EXPECT_TRUE(mode_set_at_end(game_->output(), "?7", false));
}

TEST_F(GameTest, LargerTerminalShowsTheGridAtTheTopLeft) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening(terminal_of(30, 100), fill_with_old_output));
  EXPECT_TRUE(rows_read(screen(), 1, {kOpening[0], kOpening[1], kOpening[2], kOpening[3],
                                      kOpening[4], "?"},
                        30));
  EXPECT_TRUE(grid_on_black(screen()));
  EXPECT_TRUE(outside_grid_untouched(screen()));
  EXPECT_EQ(screen().cursor_row(), 6);
  EXPECT_EQ(screen().cursor_column(), 3);
  game_->send("2\r");
  wait_for_screen(1, with_prompt(kYard), 3, 3);
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kYard), 30));
  EXPECT_TRUE(outside_grid_untouched(screen()));
}

TEST_F(GameTest, SmallerTerminalShowsThePartThatFits) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  std::unique_ptr<PtySession> full = std::move(game_);
  ASSERT_NO_FATAL_FAILURE(start_at_opening(terminal_of(20, 60)));
  for (int row = 1; row <= 20; ++row) {
    for (int column = 1; column <= 60; ++column) {
      testterm::VtCell shown = screen().cell(row, column);
      testterm::VtCell wanted = full->screen().cell(row, column);
      // A blank's foreground does not show, so it is not compared.
      bool same_foreground = shown.glyph == U' ' || shown.foreground == wanted.foreground;
      ASSERT_TRUE(shown.glyph == wanted.glyph && same_foreground &&
                  shown.background == wanted.background)
          << "cell at row " << row << ", column " << column << " is U+" << std::hex
          << static_cast<unsigned>(shown.glyph) << std::dec << " in " << shown.foreground
          << " on " << shown.background << ", at 80 x 25 U+" << std::hex
          << static_cast<unsigned>(wanted.glyph) << std::dec << " in " << wanted.foreground
          << " on " << wanted.background << dump(screen());
    }
  }
  EXPECT_EQ(screen().cursor_row(), 6);
  EXPECT_EQ(screen().cursor_column(), 3);
}

TEST_F(GameTest, ResizeRedrawsTheWholeGrid) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send("12");
  ASSERT_TRUE(wait_for_screen(6, {"? 12"}, 6, 5)) << dump(screen());
  const std::vector<std::string> opening_with_12 = {kOpening[0], kOpening[1], kOpening[2],
                                                    kOpening[3], kOpening[4], "? 12"};
  // A terminal that loses its content on a resize: nothing the game drew
  // before stays, so what stands afterwards is the game's redraw.
  screen().feed("\x1b[0m\x1b[H\x1b[2J");
  game_->resize(30, 100);
  ASSERT_TRUE(wait_for_screen(1, opening_with_12, 6, 5)) << dump(screen());
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, opening_with_12, 30));
  EXPECT_TRUE(glyphs_coloured(screen(), 1, kLightRed));
  EXPECT_TRUE(glyphs_coloured(screen(), 6, kLightGreen));
  EXPECT_TRUE(grid_on_black(screen()));
  EXPECT_TRUE(outside_grid_untouched(screen()));
  EXPECT_EQ(screen().cursor_row(), 6);
  EXPECT_EQ(screen().cursor_column(), 5);
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_shape(), VtCursorShape::underline);

  // Shrunk below the grid, the part that fits is drawn again.
  screen().feed("\x1b[0m\x1b[H\x1b[2J");
  game_->resize(20, 60);
  ASSERT_TRUE(wait_for_screen(1, opening_with_12, 6, 5)) << dump(screen());
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, opening_with_12, 20));
  game_->send("\r");
  const std::vector<std::string> clipped_grocery = {kGrocery[0], first_columns(kGrocery[1], 60),
                                                    kGrocery[2], "?"};
  wait_for_screen(1, clipped_grocery, 4, 3);
  EXPECT_TRUE(rows_read(screen(), 1, clipped_grocery, 20));
}

// ---------------------------------------------------------------------------
// Redirected standard streams.

// The bytes the game writes to a redirected standard output for scene lines.
std::string as_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A fatal error ends the game with status 1, so that a script driving it
// never takes the failure for success.
constexpr int kFatalErrorStatus = 1;
constexpr std::string_view kEndOfInput = "Input past end of file";

// Whether `text` is exactly a fatal error report: a line break, "MESSAGE in
// module NNNNNNNN at address XXXX:XXXX" (a module name of 8 printable
// characters, upper-case hexadecimal digits), a line break.
bool is_fatal_report(std::string_view text, std::string_view message) {
  auto take = [&](std::string_view part) {
    if (!text.starts_with(part)) return false;
    text.remove_prefix(part.size());
    return true;
  };
  auto take_each = [&](std::size_t count, auto accepts) {
    if (text.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!accepts(text[i])) return false;
    }
    text.remove_prefix(count);
    return true;
  };
  auto printable = [](char c) { return c >= ' ' && c <= '~'; };
  auto hex_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  return take("\r\n") && take(message) && take(" in module ") && take_each(8, printable) &&
         take(" at address ") && take_each(4, hex_digit) && take(":") &&
         take_each(4, hex_digit) && take("\r\n") && text.empty();
}

TEST(RedirectedTest, EndOfInputEndsWithTheFatalErrorReport) {
  TempDir dir;
  write_file(dir.file("in"), "2\r\n1\r\n");
  PtyOptions options;
  options.stdin_path = dir.file("in");
  options.stdout_path = dir.file("out");
  PtySession game(options);
  EXPECT_TRUE(exited_with(game.wait_exit(), kFatalErrorStatus));

  const std::string grocery_choices =
      "1. Poimit hyllyltä vaivihkaa perunan (HUOM! se on laitonta!) 2. Lähdet Osuuspankkiin";
  const std::string expected_start =
      as_lines(kOpening) + "? 2\r\n" + as_lines(kYard) + "? 1\r\n" +
      as_lines({kGrocery[0], grocery_choices}) + "? ";
  const std::string out = read_file(dir.file("out"));
  ASSERT_EQ(out.substr(0, expected_start.size()), expected_start) << visible(out);
  const std::string rest = out.substr(expected_start.size());
  EXPECT_TRUE(is_fatal_report(rest, kEndOfInput)) << visible(rest);
  EXPECT_EQ(out.find(kReturnPrompt), std::string::npos);
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

TEST(RedirectedTest, StackTooSmallForTheStoryEndsBeforeTheFirstScene) {
  TempDir dir;
  write_file(dir.file("in"), "1\r\n");
  PtyOptions options;
  options.stdin_path = dir.file("in");
  options.stdout_path = dir.file("out");
  // A stack limit of 60 KiB, below the 64 KiB the story engine needs.
  PtySession game(options, {"/bin/sh", "-c", "ulimit -s 60 && exec \"$0\"", VIRPELOKA_BINARY});
  EXPECT_TRUE(exited_with(game.wait_exit(), kFatalErrorStatus));
  const std::string out = read_file(dir.file("out"));
  EXPECT_TRUE(is_fatal_report(out, "Out of stack space")) << visible(out);
  EXPECT_EQ(game.output(), "");
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

TEST(RedirectedTest, InputFromAFileIsPlayedOnTheScreen) {
  TempDir dir;
  write_file(dir.file("in"), "2\r\n");
  PtyOptions options;
  options.stdin_path = dir.file("in");
  PtySession game(options);
  EXPECT_TRUE(exited_with(game.wait_exit(), kFatalErrorStatus));
  VtScreen& screen = game.screen();
  EXPECT_TRUE(rows_read(screen, 1, with_prompt(kYard), 3));
  const std::string report = screen.row_text(4);
  EXPECT_TRUE(is_fatal_report("\r\n" + report + "\r\n", kEndOfInput)) << dump(screen);
  EXPECT_TRUE(rows_read(screen, 5, {}, 25));
  EXPECT_TRUE(glyphs_coloured(screen, 1, kLightGreen));
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(game.output().find(kReturnPrompt), std::string::npos);
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

TEST(RedirectedTest, InputInCodePage437OrLatin1PlaysAsWritten) {
  TempDir dir;
  // ä in code page 437 (0x84); then 0xE4, which is Σ there (ä in Latin-1).
  write_file(dir.file("in"), "\x84\r\n\xe4\r\n");
  PtyOptions options;
  options.stdin_path = dir.file("in");
  options.stdout_path = dir.file("out");
  PtySession game(options);
  EXPECT_TRUE(exited_with(game.wait_exit(), kFatalErrorStatus));
  const std::string grocery_choices =
      "1. Poimit hyllyltä vaivihkaa perunan (HUOM! se on laitonta!) 2. Lähdet Osuuspankkiin";
  const std::string expected_start = as_lines(kOpening) + "? ä\r\n" +
                                     as_lines({kGrocery[0], grocery_choices}) + "? Σ\r\n";
  const std::string out = read_file(dir.file("out"));
  ASSERT_EQ(out.substr(0, expected_start.size()), expected_start) << visible(out);
}

TEST(RedirectedTest, LineFeedsAloneEndLinesLikeCarriageReturns) {
  TempDir dir;
  // Unix text lines: each line feed that follows no carriage return is Enter.
  write_file(dir.file("in"), "2\n1\n");
  PtyOptions options;
  options.stdin_path = dir.file("in");
  options.stdout_path = dir.file("out");
  PtySession game(options);
  EXPECT_TRUE(exited_with(game.wait_exit(), kFatalErrorStatus));
  const std::string expected_start = as_lines(kOpening) + "? 2\r\n" + as_lines(kYard) + "? 1\r\n";
  const std::string out = read_file(dir.file("out"));
  ASSERT_EQ(out.substr(0, expected_start.size()), expected_start) << visible(out);
}

// The walk's lines ended by CR LF, as written, and by CR NUL LF (NUL is no
// key, so it is still one Enter).
TEST(RedirectedTest, WalkMatchesTheTranscript) {
  const std::string expected = read_file(fixture_path("redirected_walk.out"));
  ASSERT_FALSE(expected.empty());
  for (const std::string& line_end : {std::string("\r\n"), std::string("\r\0\n", 3)}) {
    SCOPED_TRACE(visible(line_end));
    TempDir dir;
    std::string walk = read_file(fixture_path("redirected_walk.in"));
    for (std::size_t at = walk.find("\r\n"); at != std::string::npos;
         at = walk.find("\r\n", at + line_end.size())) {
      walk.replace(at, 2, line_end);
    }
    write_file(dir.file("in"), walk);
    PtyOptions options;
    options.stdin_path = dir.file("in");
    options.stdout_path = dir.file("out");
    PtySession game(options);
    ASSERT_TRUE(exited_with(game.wait_exit(10s), 0));
    const std::string out = read_file(dir.file("out"));
    EXPECT_EQ(out, expected) << visible(out);
    EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
  }
}

TEST(RedirectedTest, BreakWithOutputToAFileEndsWithoutReturnPrompt) {
  TempDir dir;
  PtyOptions options;
  options.stdout_path = dir.file("out");
  PtySession game(options);
  // The game has taken the keyboard once the terminal's settings change.
  ASSERT_TRUE(game.wait_until(
      [&] { return game.terminal_settings() != game.initial_terminal_settings(); }))
      << "the game never set up the keyboard";
  game.settle();
  game.send("1");
  game.settle();
  game.send("\x03");  // Ctrl+C
  ASSERT_TRUE(exited_with(game.wait_exit(), 0)) << dump(game.screen());

  const std::string out = read_file(dir.file("out"));
  EXPECT_EQ(out.substr(0, as_lines(kOpening).size() + 2), as_lines(kOpening) + "? ")
      << visible(out);
  const bool break_shown = out.find("*Break*") != std::string::npos ||
                           game.output().find("*Break*") != std::string::npos;
  EXPECT_TRUE(break_shown) << "file: " << visible(out) << "\nterminal: " << visible(game.output());
  EXPECT_EQ(out.find(kReturnPrompt), std::string::npos);
  EXPECT_EQ(game.output().find(kReturnPrompt), std::string::npos);
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

}  // namespace
