// End-to-end tests of pauses, signals and ends: the game run in a
// pseudo-terminal and read back through a terminal emulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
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
using testterm::ExitResult;
using testterm::died_of;
using testterm::kKittyKeyboardReply;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::VtScreen;
using testterm::dump;
using testterm::exited_with;
using testterm::visible;
using testterm::rows_read;
using testterm::key_bar_text;
using testterm::kGrocery;
using testterm::kOpening;
using testterm::kReturnPrompt;
using testterm::SessionTest;
using testterm::kCtrlC;
using testterm::kHome;
using testterm::kKittyPop;
using testterm::kKittyPush;
using testterm::kKittyReleaseA;
using testterm::kToPressRoom;
using testterm::kitty_typed;
using testterm::last_cursor_style;
using testterm::offering;
using testterm::reset_after_last_frame;
using testterm::tail_of;
using testterm::with_prompt;
using testterm::mode_set_at_end;

using testterm::kBlack;
using testterm::kLightBlue;
using testterm::kLightGreen;
using testterm::kLightGrey;
using testterm::kLightRed;
using testterm::kWhite;

const std::vector<std::string> kCafe = {
    "Näet kahvilassa istuvan MUSTA YRMEN!!!",
    "Mutta ei sinun häntä tarvitse löytää",
    // The pause of one second follows this line.
    "Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!",
    "Voit vielä tarvita niitä!",
    "Mutta nyt sinun on palattava aulaan. PAINA 1.",
};
const std::vector<std::string> kPressRoom = {
    // Each of the first three lines is followed by a pause of one second.
    "Katsot Painokoneen taakse...",
    "Siellä on Ruotsia puhuva hahmo...",
    "Joka on...",
    "YRME KVIRBEL! Onneksi olkoon! Pääsit pelin läpi!",
    "",
    "Paina 1",
};
const std::vector<std::string> kCredits = {
    "KOODAUS - KALPURVO",
    "",
    "GRAFIIKKA - KALPURVO",
    "",
    "KIITOKSET - KALPURVO",
    "",
    "KAIKKI LOPUT - KALPURVO",
    "",
    "Paina ALT+F4 lopettaaksesi",
};
const std::string kDivisionReport = "Division by zero in module STORY    at address 0000:0000";

// From the opening through the grocery, the potato and the market hall to
// the café.
constexpr std::u32string_view kToCafe = U"1\r1\r1\r4\r";
// Keys as the terminals send them.
const std::string kCtrlT = "\x14";
const std::string kKittyShift = "\x1b[57441u";        // left Shift pressed alone
const std::string kKittyShiftHeld = "\x1b[57441;2u";  // the same, with its own modifier bit
// OSC 112 BEL: the terminal's own cursor colour back (Cr of xterm-256color).
const std::string kCursorColourReset = "\x1b]112\a";

// ---------------------------------------------------------------------------
// Helpers

// ASCII text as a legacy terminal sends it.
std::string legacy_typed(std::u32string_view text) {
  std::string keys;
  for (char32_t c : text) keys += static_cast<char>(c);
  return keys;
}
// Whether every visible glyph (not a blank) of `row` has this foreground.
::testing::AssertionResult glyphs_coloured(const VtScreen& screen, int row, int foreground) {
  for (int column = 1; column <= screen.columns(); ++column) {
    testterm::VtCell cell = screen.cell(row, column);
    if (cell.glyph != U' ' && cell.foreground != foreground) {
      return ::testing::AssertionFailure()
             << "glyph at row " << row << ", column " << column << " has foreground "
             << cell.foreground << ", wanted " << foreground;
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether every cell of the 80 x 25 grid stands on explicit black.
::testing::AssertionResult grid_on_black(const VtScreen& screen) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (screen.cell(row, column).background != kBlack) {
        return ::testing::AssertionFailure()
               << "cell at row " << row << ", column " << column << " has background "
               << screen.cell(row, column).background << dump(screen);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Pauses.

// A key (or none) pressed while the café's pause runs, and what the answer
// line holds once the café's last line has appeared.
struct CafePauseCase {
  const char* name;
  bool kitty;             // the terminal offers the kitty keyboard protocol
  std::string road;       // typed at the opening, all at once
  std::string pause_key;  // sent once the café's third line stands; empty: none
  std::string line;       // typed text on the answer line (row 6)
};

void PrintTo(const CafePauseCase& pause, std::ostream* out) { *out << pause.name; }

class CafePauseTest : public SessionTest, public ::testing::WithParamInterface<CafePauseCase> {};

TEST_P(CafePauseTest, KeyStandsInTheNextLine) {
  const CafePauseCase& pause = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      start_at_opening(pause.kitty ? offering({kKittyKeyboardReply}) : PtyOptions{}));
  game_->send(pause.road);
  ASSERT_TRUE(wait_for_row(3, kCafe[2])) << dump(screen());
  if (!pause.pause_key.empty()) game_->send(pause.pause_key);
  const int cursor_column = 3 + static_cast<int>(pause.line.size());
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kCafe, pause.line), 6, cursor_column))
      << dump(screen());
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kCafe, pause.line), 25));
  EXPECT_EQ(screen().cursor_row(), 6);
  EXPECT_EQ(screen().cursor_column(), cursor_column);
  for (int row = 1; row <= 3; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightGreen));
  EXPECT_TRUE(glyphs_coloured(screen(), 4, kLightBlue));
  EXPECT_TRUE(glyphs_coloured(screen(), 5, kLightGrey));
  EXPECT_TRUE(glyphs_coloured(screen(), 6, kLightGrey));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CafePauseTest,
    ::testing::Values(
        CafePauseCase{"digit_in_pause", false, legacy_typed(kToCafe), "4", "4"},
        CafePauseCase{"typed_before_the_cafe", false, legacy_typed(kToCafe) + "X", "", "X"},
        CafePauseCase{"kitty_digit_in_pause", true, kitty_typed(kToCafe), kitty_typed(U"4"), "4"},
        CafePauseCase{"kitty_typed_before_the_cafe", true, kitty_typed(kToCafe) + kitty_typed(U"X"),
                      "", "X"},
        // Shift on its own, a key going down, queues nothing.
        CafePauseCase{"kitty_shift_alone", true, kitty_typed(kToCafe), kKittyShift, ""},
        CafePauseCase{"kitty_shift_alone_with_its_modifier", true, kitty_typed(kToCafe),
                      kKittyShiftHeld, ""},
        // A key coming up ends nothing and enters nothing: the café goes on
        // when the second is up.
        CafePauseCase{"kitty_release", true, kitty_typed(kToCafe), kKittyReleaseA, ""}),
    [](const ::testing::TestParamInfo<CafePauseCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SessionTest, KeysInThePressRoomsPausesStandInItsLine) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send(legacy_typed(kToPressRoom));
  // One key in each of the three pauses.
  const std::string keys = "abc";
  for (int row = 1; row <= 3; ++row) {
    ASSERT_TRUE(wait_for_row(row, kPressRoom[static_cast<std::size_t>(row - 1)])) << dump(screen());
    game_->send(keys.substr(static_cast<std::size_t>(row - 1), 1));
  }
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kPressRoom, keys), 7, 6)) << dump(screen());
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kPressRoom, keys), 25));
  for (int row = 1; row <= 3; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightGreen));
  EXPECT_TRUE(glyphs_coloured(screen(), 4, kWhite));
  EXPECT_TRUE(screen().cell(4, 1).blink);
  EXPECT_TRUE(glyphs_coloured(screen(), 6, kLightGrey));
  EXPECT_TRUE(glyphs_coloured(screen(), 7, kLightGrey));
  EXPECT_FALSE(screen().cell(7, 3).blink);
}

TEST_F(SessionTest, CtrlCInAPauseBreaksOffAtTheAnswerLine) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send(legacy_typed(kToCafe));
  ASSERT_TRUE(wait_for_row(3, kCafe[2])) << dump(screen());
  // The digit queued before the break is read first.
  game_->send("4" + kCtrlC);
  ASSERT_TRUE(game_->wait_for_text(kReturnPrompt)) << dump(screen());
  std::vector<std::string> rows = with_prompt(kCafe, "4*Break*");
  rows.push_back(kReturnPrompt);
  EXPECT_TRUE(rows_read(screen(), 1, rows, 25));
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  EXPECT_TRUE(rows_read(screen(), 1, rows, 25));
  EXPECT_EQ(screen().cursor_row(), 8);
  EXPECT_EQ(screen().cursor_column(), 1);
  expect_terminal_put_back();
}

// ---------------------------------------------------------------------------
// Signals and ends.

class EndingSignalTest : public SessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignalTest, PutsTheTerminalBackAndDiesOfTheSignal) {
  const int signal = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send("12");
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "12"), 6, 5)) << dump(screen());
  ASSERT_NE(game_->terminal_settings(), game_->initial_terminal_settings());
  ASSERT_TRUE(screen().cursor_color()) << "no cursor colour to put back";
  game_->send_signal(signal);
  EXPECT_TRUE(died_of(game_->wait_exit(), signal)) << dump(screen());
  expect_terminal_put_back();
  // The end leaves the screen as it was.
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kOpening, "12"), 25));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(SessionTest, SigintFromOutsideIsTheBreakKey) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send("12");
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "12"), 6, 5)) << dump(screen());
  game_->send_signal(SIGINT);
  ASSERT_TRUE(game_->wait_for_text(kReturnPrompt)) << dump(screen());
  std::vector<std::string> rows = with_prompt(kOpening, "12*Break*");
  rows.push_back(kReturnPrompt);
  EXPECT_TRUE(rows_read(screen(), 1, rows, 25));
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  expect_terminal_put_back();
}

TEST_F(SessionTest, StopPutsTheTerminalBackAndContinueTakesItAgain) {
  // A job of a shell with job control: in a session of its own the kernel
  // would throw the stop away.
  PtyOptions options = offering({kKittyKeyboardReply});
  options.own_session = false;
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options));
  game_->send(kitty_typed(U"12"));
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "12"), 6, 5)) << dump(screen());

  const std::size_t before_stop = game_->output().size();
  game_->send_signal(SIGTSTP);
  // Stopped, with what it wrote before stopping read: autowrap back on (it
  // is off all the time the game runs) and the cursor shown.
  ASSERT_TRUE(game_->wait_until([&] {
    return game_->stopped() && game_->output().find("\x1b[?7h", before_stop) != std::string::npos &&
           mode_set_at_end(game_->output(), "?25");
  })) << "stopped: "
      << game_->stopped() << "; the output ends with: " << tail_of(game_->output());
  EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
  EXPECT_TRUE(reset_after_last_frame(game_->output(), kKittyPop, kKittyPush));
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_color(), std::nullopt) << "the cursor colour is left set";

  // A shell's own output meanwhile (CSI 2 J: erase the display, CSI H:
  // cursor home): nothing the game drew before stays.
  screen().feed("\x1b[2J\x1b[H");
  const std::size_t before_continue = game_->output().size();
  game_->send_signal(SIGCONT);
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "12"), 6, 5)) << dump(screen());
  game_->settle();
  EXPECT_NE(game_->terminal_settings(), game_->initial_terminal_settings())
      << "raw mode taken again";
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kOpening, "12"), 25));
  EXPECT_TRUE(glyphs_coloured(screen(), 1, kLightRed));
  EXPECT_TRUE(glyphs_coloured(screen(), 2, kLightGreen));
  EXPECT_TRUE(grid_on_black(screen()));
  EXPECT_NE(game_->output().find(kKittyPush, before_continue), std::string::npos)
      << "the keyboard protocol is pushed again";
  EXPECT_EQ(screen().cursor_color(), "rgb:a/a/a") << "the cursor colour is set again";
  // Drawn once, not once for the stop's end and again for SIGCONT.
  const std::string redrawn = game_->output().substr(before_continue);
  std::size_t titles = 0;
  for (std::size_t at = redrawn.find("VIRPELOKA 3"); at != std::string::npos;
       at = redrawn.find("VIRPELOKA 3", at + 1)) {
    ++titles;
  }
  EXPECT_EQ(titles, 1u) << visible(redrawn);

  // Typing goes on where it was: "12" leads on to the grocery.
  game_->send(kitty_typed(U"\r"));
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kGrocery), 4, 3)) << dump(screen());
}

// A terminal that takes no output when the stop comes (XOFF): the stop puts
// the settings back at once, and an ending signal still ends the game,
// sent once it has stopped or while it is stopping.
class StopOnFrozenTerminalTest : public SessionTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(StopOnFrozenTerminalTest, StopsAndStillDiesOfAnEndingSignal) {
  const bool wait_for_stop = GetParam();
  PtyOptions options;
  options.own_session = false;
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options));
  game_->suspend_output(true);
  game_->send_signal(SIGTSTP);
  if (wait_for_stop) {
    ASSERT_TRUE(game_->wait_until([&] { return game_->stopped(); }, 2s))
        << "in write(): " << game_->in_write();
    EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
  } else {
    // Within the time the stop gives its last bytes.
    usleep(30000);
  }
  // As a shell's kill sends them to a stopped job.
  game_->send_signal(SIGTERM);
  game_->send_signal(SIGCONT);
  const std::optional<ExitResult> result = game_->wait_exit_unread(3s);
  game_->suspend_output(false);
  ASSERT_TRUE(result) << "in write(): " << game_->in_write() << ", stopped: " << game_->stopped();
  EXPECT_TRUE(died_of(result, SIGTERM));
  EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
}

INSTANTIATE_TEST_SUITE_P(Moments, StopOnFrozenTerminalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "stopped" : "stopping");
                         });

// Bursts of SIGTSTP and SIGCONT pairs: a SIGCONT after a stop request
// cancels it, so after the last SIGCONT the game runs, has drawn its screen
// again, and takes keys.
class StopContinueBurstTest : public SessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopContinueBurstTest, EndsRunning) {
  const int pairs = GetParam();
  constexpr int kRounds = 5;
  PtyOptions options;
  options.own_session = false;
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options));
  game_->send("12");
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "12"), 6, 5)) << dump(screen());
  for (int round = 0; round < kRounds; ++round) {
    screen().feed("\x1b[0m\x1b[H\x1b[2J");
    for (int pair = 0; pair < pairs; ++pair) {
      game_->send_signal(SIGTSTP);
      game_->send_signal(SIGCONT);
    }
    ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "12"), 6, 5, 2s))
        << "round " << round << ", stopped: " << game_->stopped() << dump(screen());
    game_->settle(200ms);
    ASSERT_FALSE(game_->stopped()) << "round " << round;
    ASSERT_NE(game_->terminal_settings(), game_->initial_terminal_settings())
        << "raw mode taken again, round " << round;
  }
  game_->send("\r");
  EXPECT_TRUE(wait_for_screen(1, with_prompt(kGrocery), 4, 3)) << dump(screen());
}

INSTANTIATE_TEST_SUITE_P(Pairs, StopContinueBurstTest, ::testing::Values(1, 5, 20, 200));

// The cursor mark has the colour of the text in its cell, as on the PC; the
// end puts the terminal's own colour back (every end: expect_terminal_put_back).
TEST_F(SessionTest, CursorHasTheColourOfTheTextInItsCell) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  // A blank of the first clear, in colour 7: light grey.
  EXPECT_EQ(screen().cursor_color(), "rgb:a/a/a");
  game_->send("12" + kHome);
  // The answer's "1" in colour 10: light green.
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "12"), 6, 3)) << dump(screen());
  game_->settle();
  EXPECT_EQ(screen().cursor_color(), "rgb:5/f/5");
  game_->send_signal(SIGTERM);
  EXPECT_TRUE(died_of(game_->wait_exit(), SIGTERM)) << dump(screen());
  EXPECT_TRUE(reset_after_last_frame(game_->output(), kCursorColourReset, "\x1b]12;"));
  expect_terminal_put_back();
}

TEST_F(SessionTest, DivisionFaultReportsAndEnds) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send("12");
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "12"), 6, 5)) << dump(screen());
  game_->send_signal(SIGFPE);
  EXPECT_TRUE(exited_with(game_->wait_exit(), 1)) << dump(screen());
  std::vector<std::string> rows = with_prompt(kOpening, "12");
  rows.push_back(kDivisionReport);
  EXPECT_TRUE(rows_read(screen(), 1, rows, 25));
  expect_terminal_put_back();
}

TEST_F(SessionTest, OutputToAPipeWithoutReaderEndsQuietly) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
  PtyOptions options = offering({kKittyKeyboardReply});
  options.stdout_fd = pipe_ends[1];
  game_ = std::make_unique<PtySession>(options);
  close(pipe_ends[1]);

  // The opening comes through the pipe; the screen is the terminal the keys
  // come from.
  std::string expected;
  for (const std::string& line : kOpening) expected += line + "\r\n";
  expected += "? ";
  std::string piped;
  const bool opening_read = game_->wait_until([&] {
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
      piped.append(buffer, static_cast<std::size_t>(count));
    }
    return piped.size() >= expected.size();
  });
  close(pipe_ends[0]);
  ASSERT_TRUE(opening_read) << visible(piped);
  ASSERT_EQ(piped, expected) << visible(piped);
  ASSERT_TRUE(game_->wait_until(
      [&] { return game_->terminal_settings() != game_->initial_terminal_settings(); }));

  // The answer line goes to the pipe on Enter, where nobody reads any more.
  game_->send("1\r");
  EXPECT_TRUE(exited_with(game_->wait_exit(), 1)) << dump(screen());
  EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
  // Quietly: nothing on the screen but the echo of the key.
  for (int row = 1; row <= 25; ++row) {
    const std::string text = screen().row_text(row);
    EXPECT_TRUE(text.empty() || text == "1") << "row " << row << dump(screen());
  }
  // The terminal the keys came from is still there: its modes go back too.
  const std::string& output = game_->output();
  EXPECT_TRUE(mode_set_at_end(output, "?25"))
      << "the terminal's cursor is left hidden after the end on EPIPE";
  EXPECT_TRUE(mode_set_at_end(output, "?7"))
      << "the terminal's autowrap is left off after the end on EPIPE";
  EXPECT_EQ(visible(last_cursor_style(output)), visible("\x1b[1 q"))
      << "the game's cursor style is left on the terminal after the end on EPIPE";
  EXPECT_TRUE(reset_after_last_frame(output, kKittyPop, kKittyPush))
      << "the kitty keyboard protocol is left pushed after the end on EPIPE";
  EXPECT_TRUE(reset_after_last_frame(output, kCursorColourReset, "\x1b]12;"))
      << "the cursor colour is left set after the end on EPIPE";
}

TEST_F(SessionTest, CreditsEndWithoutPromptAndTakeTheKeyBarAway) {
  ASSERT_NO_FATAL_FAILURE(start_at_opening());
  game_->send(kCtrlT);
  ASSERT_TRUE(wait_for_row(25, key_bar_text())) << dump(screen());
  // Every scene's empty answer leads to the next, up to the credits.
  game_->send(std::string(28, '\r'));
  ASSERT_TRUE(exited_with(game_->wait_exit(15s), 0)) << dump(screen());
  EXPECT_TRUE(rows_read(screen(), 1, kCredits, 25));
  for (int row = 1; row <= 9; ++row) EXPECT_TRUE(glyphs_coloured(screen(), row, kLightRed));
  EXPECT_TRUE(grid_on_black(screen()));
  EXPECT_EQ(screen().cursor_row(), 10);
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(game_->output().find(kReturnPrompt), std::string::npos);
  expect_terminal_put_back();
}

}  // namespace
