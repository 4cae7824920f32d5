// End-to-end tests of pauses, signals and ends, and of the keyboard protocols
// of modern terminals: the game run in a pseudo-terminal and read back
// through a terminal emulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"
#include "vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using testterm::ExitResult;
using testterm::died_of;
using testterm::ExtraReply;
using testterm::kKittyKeyboardReply;
using testterm::kModifyOtherKeysReply;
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

// Palette indexes as the emulator reports them (ANSI order: bit 0 red,
// bit 2 blue), for the PC colours the game uses.
constexpr int kBlack = 0;
constexpr int kLightGrey = 7;    // PC colour 7
constexpr int kLightRed = 9;     // PC colour 12
constexpr int kLightGreen = 10;  // PC colour 10
constexpr int kLightBlue = 12;   // PC colour 9
constexpr int kWhite = 15;       // PC colour 15 (31 blinks it)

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
// From the opening through the meat counter, the bone and the hold to the
// press room.
constexpr std::u32string_view kToPressRoom = U"1\r1\r1\r3\r1\r1\r1\r";

// CSI sequences the game sends for the keyboard protocols.
const std::string kKittyPush = "\x1b[>27u";   // CSI > 27 u
const std::string kKittyPop = "\x1b[<u";      // CSI < u
const std::string kModifyOn = "\x1b[>4;2m";   // CSI > 4 ; 2 m
const std::string kModifyReset = "\x1b[>4m";  // CSI > 4 m
// Keys as the terminals send them.
const std::string kCtrlC = "\x03";
const std::string kCtrlT = "\x14";
const std::string kHome = "\x1b[H";                   // CSI H
const std::string kIns = "\x1b[2~";                   // CSI 2 ~
const std::string kKittyShift = "\x1b[57441u";        // left Shift pressed alone
const std::string kKittyShiftHeld = "\x1b[57441;2u";  // the same, with its own modifier bit
const std::string kKittyReleaseA = "\x1b[97;1:3u";    // the A key coming up
const std::string kKittyEsc = "\x1b[27u";
const std::string kKittyCtrlBackspace = "\x1b[127;5u";
const std::string kKittyCtrlEnter = "\x1b[13;5u";
const std::string kKittyCtrlC = "\x1b[99;5u";
const std::string kModifyCtrlEnter = "\x1b[27;5;13~";  // CSI 27 ; modifiers ; code ~
const std::string kModifyCtrlC = "\x1b[27;5;99~";
// OSC 112 BEL: the terminal's own cursor colour back (Cr of xterm-256color).
const std::string kCursorColourReset = "\x1b]112\a";
// The queries it sends at start on a terminal that is not the Linux console.
const std::vector<std::string> kQueries = {"\x1b[?u", "\x1b[?4m", "\x1b[?2026$p", "\x1bP$q q", "\x1b]12;?\a", "\x1b]10;?\a", "\x1b[>0q",
                                           "\x1b[c"};

// ---------------------------------------------------------------------------
// Helpers



std::string tail_of(const std::string& output, std::size_t count = 240) {
  return visible(output.substr(output.size() - std::min(output.size(), count)));
}

// Text as a kitty terminal reports it with every key as an escape code and
// its text: a character as CSI code ; ; text u, Enter as CSI 13 u.
std::string kitty_typed(std::u32string_view text) {
  std::string keys;
  for (char32_t c : text) {
    char sequence[32];
    if (c == U'\r') {
      std::snprintf(sequence, sizeof sequence, "\x1b[13u");
    } else {
      std::snprintf(sequence, sizeof sequence, "\x1b[%u;;%uu", static_cast<unsigned>(c),
                    static_cast<unsigned>(c));
    }
    keys += sequence;
  }
  return keys;
}

// ASCII text as a legacy terminal sends it.
std::string legacy_typed(std::u32string_view text) {
  std::string keys;
  for (char32_t c : text) keys += static_cast<char>(c);
  return keys;
}

std::vector<std::string> with_prompt(std::vector<std::string> rows, const std::string& typed = "") {
  rows.push_back(typed.empty() ? "?" : "? " + typed);
  return rows;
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

// Whether the DEC private mode `mode` ("?25", "?7") stands set at the end of
// `output`: a set was sent after its last reset.
::testing::AssertionResult mode_set_at_end(const std::string& output, const std::string& mode) {
  std::size_t last_set = output.rfind("\x1b[" + mode + "h");
  std::size_t last_reset = output.rfind("\x1b[" + mode + "l");
  if (last_set != std::string::npos && (last_reset == std::string::npos || last_set > last_reset)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "CSI " << mode << " h does not follow the last CSI "
                                       << mode << " l; the output ends with: " << tail_of(output);
}

// The glyphs `output` writes from `from` on, with every escape sequence and
// every control character left out.
std::string glyphs_from(std::string_view output, std::size_t from) {
  std::string glyphs;
  std::size_t at = from;
  while (at < output.size()) {
    const unsigned char byte = static_cast<unsigned char>(output[at]);
    if (byte == 0x1b && at + 1 < output.size()) {
      const char kind = output[at + 1];
      at += 2;
      if (kind == '[') {  // CSI: parameters and intermediates up to a final byte
        while (at < output.size() && (output[at] < 0x40 || output[at] > 0x7e)) ++at;
        ++at;
      } else if (kind == 'P' || kind == ']') {  // DCS, OSC: up to ST or BEL
        while (at < output.size() && output[at] != '\a' &&
               !(output[at] == 0x1b && at + 1 < output.size() && output[at + 1] == '\\')) {
          ++at;
        }
        at += at < output.size() && output[at] == '\a' ? 1 : 2;
      }
      continue;
    }
    if (byte >= 0x20 && byte != 0x7f) glyphs += static_cast<char>(byte);
    ++at;
  }
  return glyphs;
}

// Whether `reset` was sent after the last `set` (when `set` is given) and
// after the last glyph of the run's last frame.
::testing::AssertionResult reset_after_last_frame(const std::string& output,
                                                  const std::string& reset,
                                                  const std::string& set = "") {
  const std::size_t last_reset = output.rfind(reset);
  if (last_reset == std::string::npos) {
    return ::testing::AssertionFailure()
           << visible(reset) << " was never sent; the output ends with: " << tail_of(output);
  }
  const std::size_t last_set = set.empty() ? std::string::npos : output.rfind(set);
  if (last_set != std::string::npos && last_set > last_reset) {
    return ::testing::AssertionFailure() << visible(set) << " follows the last " << visible(reset)
                                         << "; the output ends with: " << tail_of(output);
  }
  const std::string later = glyphs_from(output, last_reset);
  if (!later.empty()) {
    return ::testing::AssertionFailure()
           << "\"" << later << "\" is drawn after the last " << visible(reset)
           << "; the output ends with: " << tail_of(output);
  }
  return ::testing::AssertionSuccess();
}

// The last DECSCUSR (CSI Ps SP q) in `output`, whole, or "" when none.
std::string last_cursor_style(const std::string& output) {
  for (std::size_t end = output.rfind(" q"); end != std::string::npos;
       end = end > 0 ? output.rfind(" q", end - 1) : std::string::npos) {
    std::size_t start = end;
    while (start > 0 && output[start - 1] >= '0' && output[start - 1] <= '9') --start;
    if (start >= 2 && output.compare(start - 2, 2, "\x1b[") == 0) {
      return output.substr(start - 2, end + 2 - (start - 2));
    }
  }
  return "";
}

PtyOptions offering(std::vector<ExtraReply> replies) {
  PtyOptions options;
  options.extra_replies = std::move(replies);
  return options;
}

// ---------------------------------------------------------------------------
// The game on a terminal.

class SessionTest : public ::testing::Test {
 protected:
  // Starts the game and waits until the opening waits for its answer.
  // `before_output` is fed to the emulator before anything of the game.
  void start_at_opening(const PtyOptions& options = {}, std::string_view before_output = {}) {
    game_ = std::make_unique<PtySession>(options);
    if (!before_output.empty()) screen().feed(before_output);
    ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening), 6, 3)) << dump(screen());
  }

  // Reads output until `rows` stand from `first_row` on and the cursor mark
  // shows at (cursor_row, cursor_column); false after the time limit.
  bool wait_for_screen(int first_row, const std::vector<std::string>& rows, int cursor_row,
                       int cursor_column, std::chrono::milliseconds limit = 5s) {
    int last_row = first_row + static_cast<int>(rows.size()) - 1;
    return game_->wait_until(
        [&] {
          return screen().cursor_visible() && screen().cursor_row() == cursor_row &&
                 screen().cursor_column() == cursor_column &&
                 rows_read(screen(), first_row, rows, last_row);
        },
        limit);
  }

  // Reads output until `row` reads `text`.
  bool wait_for_row(int row, const std::string& text) {
    return game_->wait_until([&] { return screen().row_text(row) == text; });
  }

  // Once the return prompt stands, presses `key` until the game ends: keys
  // pressed within the prompt's short delay are thrown away.
  std::optional<ExitResult> answer_return_prompt(std::string_view key = "x") {
    if (!game_->wait_for_text(kReturnPrompt)) return std::nullopt;
    for (int press = 0; press < 50; ++press) {
      game_->send(key);
      if (auto result = game_->wait_exit(100ms)) return result;
    }
    return std::nullopt;
  }

  // The terminal as the game found it: its settings, the cursor shown in
  // its own colour, autowrap on.
  void expect_terminal_put_back() {
    EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
    EXPECT_TRUE(mode_set_at_end(game_->output(), "?25"));
    EXPECT_TRUE(mode_set_at_end(game_->output(), "?7"));
    EXPECT_TRUE(screen().cursor_visible()) << dump(screen());
    EXPECT_EQ(screen().cursor_color(), std::nullopt)
        << "the cursor colour is left set; the output ends with: " << tail_of(game_->output());
  }

  VtScreen& screen() { return game_->screen(); }

  std::unique_ptr<PtySession> game_;
};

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

// ---------------------------------------------------------------------------
// Keyboard protocols.

// What the terminal answers at start, and what the game turns on and off.
struct OfferCase {
  const char* name;
  PtyOptions options;
  std::string set;                 // sent at start; empty: nothing is turned on
  std::string reset;               // sent at the end
  std::vector<std::string> never;  // sequences never sent
  std::string typed_one;           // "1" and Enter as the terminal sends them
  std::string ctrl_c;              // Ctrl+C as the terminal sends it
};

void PrintTo(const OfferCase& offer, std::ostream* out) { *out << offer.name; }

class OfferTest : public SessionTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(OfferTest, TurnsTheProtocolOnAndOff) {
  const OfferCase& offer = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_at_opening(offer.options));
  const std::string& output = game_->output();
  // Taken before the first frame when the answers come in time, else as
  // soon as they come; either way before the first key is typed.
  if (!offer.set.empty()) {
    ASSERT_TRUE(game_->wait_until([&] { return output.find(offer.set) != std::string::npos; }))
        << visible(output);
  }
  for (const std::string& sequence : offer.never) {
    EXPECT_EQ(output.find(sequence), std::string::npos) << visible(sequence) << " was sent";
  }

  game_->send(offer.typed_one);
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kGrocery), 4, 3)) << dump(screen());
  game_->send(offer.ctrl_c);
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  std::vector<std::string> rows = with_prompt(kGrocery, "*Break*");
  rows.push_back(kReturnPrompt);
  EXPECT_TRUE(rows_read(screen(), 1, rows, 25));
  if (!offer.reset.empty()) {
    EXPECT_TRUE(reset_after_last_frame(output, offer.reset, offer.set));
  }
  for (const std::string& sequence : offer.never) {
    EXPECT_EQ(output.find(sequence), std::string::npos) << visible(sequence) << " was sent";
  }
  expect_terminal_put_back();
}

PtyOptions without_answers() {
  PtyOptions options = offering({kKittyKeyboardReply, kModifyOtherKeysReply});
  options.answer_queries = false;
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, OfferTest,
    ::testing::Values(OfferCase{"kitty",
                                offering({kKittyKeyboardReply}),
                                kKittyPush,
                                kKittyPop,
                                {kModifyOn},
                                kitty_typed(U"1\r"),
                                kKittyCtrlC},
                      OfferCase{"kitty_before_modify_other_keys",
                                offering({kKittyKeyboardReply, kModifyOtherKeysReply}),
                                kKittyPush,
                                kKittyPop,
                                {kModifyOn},
                                kitty_typed(U"1\r"),
                                kKittyCtrlC},
                      OfferCase{"modify_other_keys",
                                offering({kModifyOtherKeysReply}),
                                kModifyOn,
                                kModifyReset,
                                {kKittyPush},
                                "1\r",
                                kModifyCtrlC},
                      OfferCase{"neither",
                                PtyOptions{},
                                "",
                                "",
                                {kKittyPush, kModifyOn, kKittyPop, kModifyReset},
                                "1\r",
                                kCtrlC},
                      OfferCase{"no_answers",
                                without_answers(),
                                "",
                                "",
                                {kKittyPush, kModifyOn, kKittyPop, kModifyReset},
                                "1\r",
                                kCtrlC}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, RepliesAfterTheStartUpWaitSwitchNothingOn) {
  // A terminal that answers nothing; the answers come later, typed or pasted.
  PtyOptions options;
  options.answer_queries = false;
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options));
  game_->send("\x1b[?1u\x1b[?2026;2$y\x1bP1$r6 q\x1b\\\x1b[?62;c");
  game_->send("1");
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening, "1"), 6, 4)) << dump(screen());
  game_->send("\r");
  ASSERT_TRUE(wait_for_screen(1, with_prompt(kGrocery), 4, 3)) << dump(screen());
  game_->send(kCtrlC);
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  const std::string& output = game_->output();
  EXPECT_EQ(output.find(kKittyPush), std::string::npos) << tail_of(output);
  // CSI ? 2026 h: a frame begun under synchronized output.
  EXPECT_EQ(output.find("\x1b[?2026h"), std::string::npos) << tail_of(output);
  // Not the late answer's steady bar (CSI 6 SP q) but what the terminfo
  // entry gives where no style was reported (Se; xterm's: CSI 2 SP q).
  EXPECT_EQ(visible(last_cursor_style(output)), visible("\x1b[2 q"));
  expect_terminal_put_back();
}

// Every answer 300 ms late, as from a terminal across an ocean: all come
// within the start-up wait, and every feature they offer is on.
TEST_F(SessionTest, AnswersFromAFarTerminalTurnEveryFeatureOn) {
  PtyOptions options = offering({kKittyKeyboardReply,
                                 {"\x1b[?2026$p", "\x1b[?2026;2$y"},
                                 {"\x1b]12;?\a", "\x1b]12;" + std::string("rgb:ffff/8000/0000") + "\a"}});
  options.term = "no-such-terminal";  // no Cr: the reported colour goes back
  options.reply_delay = 300ms;
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options, "\x1b[6 q"));
  const std::string& output = game_->output();
  const std::size_t first_frame = output.find(kOpening[1].substr(0, 5));
  EXPECT_LT(output.find(kKittyPush), first_frame) << visible(output.substr(0, 400));
  // OSC 12: the cursor coloured, which only a colour to put back allows.
  EXPECT_EQ(screen().cursor_color(), "rgb:a/a/a");
  // Ctrl+T as the kitty protocol sends it: the key bar's frame, whose cursor
  // jumps to the bottom row and back, comes under synchronized output
  // (CSI ? 2026 h).
  game_->send("\x1b[116;5u");
  ASSERT_TRUE(wait_for_row(25, key_bar_text())) << dump(screen());
  EXPECT_NE(output.find("\x1b[?2026h"), std::string::npos);
  game_->send(kKittyCtrlC);
  ASSERT_TRUE(exited_with(answer_return_prompt(kitty_typed(U"x")), 0)) << dump(screen());
  // The reported style (the emulator's steady bar) and colour back.
  EXPECT_EQ(visible(last_cursor_style(output)), visible("\x1b[6 q"));
  EXPECT_EQ(screen().cursor_color(), "rgb:ffff/8000/0000");
  EXPECT_TRUE(reset_after_last_frame(output, kKittyPop, kKittyPush));
}

// Answers that begin as answers and then fail their check, or come a byte
// at a time: none of their bytes is typed into the answer line, and the
// keys typed after them are read as ever.
struct FailedAnswerCase {
  const char* name;
  std::vector<ExtraReply> replies;
  std::chrono::milliseconds byte_interval{0};
};

void PrintTo(const FailedAnswerCase& c, std::ostream* out) { *out << c.name; }

class FailedAnswerTest : public SessionTest,
                         public ::testing::WithParamInterface<FailedAnswerCase> {};

TEST_P(FailedAnswerTest, IsNotTyped) {
  const FailedAnswerCase& c = GetParam();
  PtyOptions options = offering(c.replies);
  options.reply_byte_interval = c.byte_interval;
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options));
  ASSERT_TRUE(game_->wait_until([&] { return !game_->replies_pending(); }, 20s));
  game_->settle();
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kOpening), 25));
  EXPECT_EQ(screen().cursor_column(), 3) << dump(screen());
  game_->send("1\r");
  EXPECT_TRUE(wait_for_screen(1, with_prompt(kGrocery), 4, 3)) << dump(screen());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FailedAnswerTest,
    ::testing::Values(
        FailedAnswerCase{"colour_of_a_megabyte",
                         {{"\x1b]12;?\a", "\x1b]12;" + std::string(1 << 20, 'r') + "\a"}}},
        FailedAnswerCase{"style_of_status_2", {{"\x1bP$q q\x1b\\", "\x1bP2$r9999 q\x1b\\"}}},
        FailedAnswerCase{"style_of_four_digits", {{"\x1bP$q q\x1b\\", "\x1bP1$r9999 q\x1b\\"}}},
        FailedAnswerCase{"colour_without_its_end",
                         {{"\x1b]10;?\a", "\x1b]10;rgb:0/0/0"}}},
        FailedAnswerCase{"every_answer_a_byte_every_150_ms",
                         {{"\x1b]12;?\a", "\x1b]12;rgb:0/0/0\a"}},
                         150ms}),
    [](const ::testing::TestParamInfo<FailedAnswerCase>& info) {
      return std::string(info.param.name);
    });

// Keys of a terminal's keyboard protocol at the opening's prompt, each sent
// in one write, and what the line shows then.
struct ProtocolEditCase {
  const char* name;
  std::vector<ExtraReply> offered;
  std::vector<std::string> keys;
  std::string line;  // the text after the prompt on row 6
  int cursor_column;
  VtCursorShape shape;
};

void PrintTo(const ProtocolEditCase& edit, std::ostream* out) { *out << edit.name; }

class ProtocolEditTest : public SessionTest,
                         public ::testing::WithParamInterface<ProtocolEditCase> {};

TEST_P(ProtocolEditTest, ShowsTheLine) {
  const ProtocolEditCase& edit = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_at_opening(offering(edit.offered)));
  for (const std::string& key : edit.keys) {
    game_->send(key);
    game_->settle();
  }
  wait_for_screen(6, with_prompt({}, edit.line), 6, edit.cursor_column);
  game_->settle();
  // No key of these was an Enter: the opening still waits for its answer.
  EXPECT_TRUE(rows_read(screen(), 1, with_prompt(kOpening, edit.line), 25));
  EXPECT_EQ(screen().cursor_row(), 6);
  EXPECT_EQ(screen().cursor_column(), edit.cursor_column) << dump(screen());
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_shape(), edit.shape);
}

constexpr auto kUnderline = VtCursorShape::underline;

INSTANTIATE_TEST_SUITE_P(
    Keys, ProtocolEditTest,
    ::testing::Values(
        // Esc is a key of its own, whatever follows it in the same read.
        ProtocolEditCase{"kitty_esc_clears_at_once",
                         {kKittyKeyboardReply},
                         {kitty_typed(U"ab") + kKittyEsc + kitty_typed(U"x")},
                         "x",
                         4,
                         kUnderline},
        // Where a legacy ESC and a letter in one read are Alt+letter, which
        // beeps.
        ProtocolEditCase{"legacy_esc_and_letter_are_alt", {}, {"ab\x1bx"}, "ab", 5, kUnderline},
        ProtocolEditCase{"kitty_ctrl_backspace_enters_127",
                         {kKittyKeyboardReply},
                         {kKittyCtrlBackspace},
                         "\u2302",
                         4,
                         kUnderline},
        ProtocolEditCase{
            "kitty_letters", {kKittyKeyboardReply}, {kitty_typed(U"aä")}, "aä", 5, kUnderline},
        // CSI P: F1 in the kitty protocol, where st's legacy keys send it for Del.
        ProtocolEditCase{"kitty_f1_deletes_nothing",
                         {kKittyKeyboardReply},
                         {kitty_typed(U"ab") + kHome + "\x1b[P"},
                         "ab",
                         3,
                         kUnderline},
        ProtocolEditCase{"kitty_release_enters_nothing",
                         {kKittyKeyboardReply},
                         {kitty_typed(U"a") + kKittyReleaseA},
                         "a",
                         4,
                         kUnderline},
        ProtocolEditCase{"kitty_ctrl_enter_ends_insert_only",
                         {kKittyKeyboardReply},
                         {kitty_typed(U"abc"), kHome, kIns, kKittyCtrlEnter, kitty_typed(U"X")},
                         "Xbc",
                         4,
                         kUnderline},
        ProtocolEditCase{"modify_other_keys_ctrl_enter_ends_insert_only",
                         {kModifyOtherKeysReply},
                         {"abc", kHome, kIns, kModifyCtrlEnter},
                         "abc",
                         3,
                         kUnderline},
        // xterm under modifyOtherKeys: Backspace sends DEL (its entry's kbs),
        // Ctrl+Backspace BS, Ctrl+H a sequence of its own.
        ProtocolEditCase{"modify_other_keys_ctrl_backspace_enters_127",
                         {kModifyOtherKeysReply},
                         {"ab", "\x7f", "\b"},
                         "a\u2302",
                         5,
                         kUnderline},
        ProtocolEditCase{"modify_other_keys_ctrl_h_deletes",
                         {kModifyOtherKeysReply},
                         {"ab", "\x1b[27;5;104~"},
                         "a",
                         4,
                         kUnderline},
        ProtocolEditCase{"modify_other_keys_ctrl_enter_then_overwrite",
                         {kModifyOtherKeysReply},
                         {"abc", kHome, kIns, kModifyCtrlEnter, "X"},
                         "Xbc",
                         4,
                         kUnderline}),
    [](const ::testing::TestParamInfo<ProtocolEditCase>& info) {
      return std::string(info.param.name);
    });

// How a run with the kitty keyboard protocol ends.
struct KittyEndCase {
  const char* name;
  std::string keys;       // sent at the opening
  int signal;             // then sent, 0: none
  bool return_prompt;     // whether the end asks for a key
  std::string last_text;  // the last text drawn before the end
};

void PrintTo(const KittyEndCase& end, std::ostream* out) { *out << end.name; }

class KittyEndTest : public SessionTest, public ::testing::WithParamInterface<KittyEndCase> {};

TEST_P(KittyEndTest, PopsTheProtocolAfterTheLastFrame) {
  const KittyEndCase& end = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_at_opening(offering({kKittyKeyboardReply})));
  game_->send(end.keys);
  ASSERT_TRUE(game_->wait_for_text(end.last_text, 10s)) << dump(screen());
  if (end.signal != 0) game_->send_signal(end.signal);
  std::optional<ExitResult> result =
      end.return_prompt ? answer_return_prompt(kitty_typed(U"x")) : game_->wait_exit(10s);
  if (end.signal != 0) {
    EXPECT_TRUE(died_of(result, end.signal));
  } else {
    EXPECT_TRUE(exited_with(result, 0));
  }
  const std::string& output = game_->output();
  EXPECT_TRUE(reset_after_last_frame(output, kKittyPop, kKittyPush));
  EXPECT_GT(output.rfind(kKittyPop), output.rfind(end.last_text));
  expect_terminal_put_back();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, KittyEndTest,
    ::testing::Values(KittyEndCase{"credits", kitty_typed(std::u32string(kToPressRoom) + U"1\r"), 0,
                                   false, "lopettaaksesi"},
                      KittyEndCase{"ctrl_c", kitty_typed(U"12") + kKittyCtrlC, 0, true,
                                   kReturnPrompt},
                      KittyEndCase{"sigterm", kitty_typed(U"xyz"), SIGTERM, false, "xyz"}),
    [](const ::testing::TestParamInfo<KittyEndCase>& info) {
      return std::string(info.param.name);
    });

// The cursor colour on terminals that answer its query (st), ignore it and
// draw the cursor in their default foreground (mlterm), or take neither it
// nor OSC 112 (urxvt): the game colours the cursor only where the end can
// put the colour back, its mark shows on black either way, and every OSC
// string it sends ends in BEL (urxvt prints the "\\" of an ST after 112).
struct CursorColourCase {
  const char* name;
  std::string term;
  std::vector<ExtraReply> replies;
  bool coloured;                     // the game sets the cursor colour
  std::optional<std::string> after;  // the emulator's cursor colour after the end
  VtCursorShape shape;               // the overwrite cursor at the opening
};

void PrintTo(const CursorColourCase& c, std::ostream* out) { *out << c.name; }

class CursorColourTest : public SessionTest,
                         public ::testing::WithParamInterface<CursorColourCase> {};

const std::string kOrange = "rgb:ffff/8000/0000";  // the user's own cursor colour

TEST_P(CursorColourTest, ColouredOnlyWherePutBackAndShownOnBlack) {
  const CursorColourCase& c = GetParam();
  PtyOptions options = offering(c.replies);
  options.term = c.term;
  // OSC 12 ; colour BEL: the colour the user's shell left on the cursor.
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options, "\x1b]12;" + kOrange + "\a"));
  game_->settle();
  EXPECT_EQ(screen().cursor_color(), c.coloured ? "rgb:a/a/a" : kOrange);
  EXPECT_EQ(screen().cursor_shape(), c.shape);
  EXPECT_TRUE(screen().cursor_visible());
  game_->send(kCtrlC);
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  EXPECT_EQ(screen().cursor_color(), c.after) << tail_of(game_->output());
  const std::string& output = game_->output();
  for (std::size_t at = output.find("\x1b]"); at != std::string::npos;
       at = output.find("\x1b]", at + 1)) {
    const std::size_t end = output.find_first_of("\a\x1b", at + 1);
    ASSERT_NE(end, std::string::npos) << visible(output.substr(at));
    EXPECT_EQ(output[end], '\a') << "an OSC string not ended by BEL: "
                                  << visible(output.substr(at, end + 2 - at));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CursorColourTest,
    ::testing::Values(
        CursorColourCase{"st_answers_the_query", "st-256color",
                         {{"\x1b]12;?\a", "\x1b]12;" + kOrange + "\x1b\\"}}, true, kOrange,
                         VtCursorShape::underline},
        CursorColourCase{"urxvt_answers_nothing", "rxvt-unicode-256color", {}, false, kOrange,
                         VtCursorShape::block},
        CursorColourCase{"mlterm_dark_foreground", "mlterm",
                         {{"\x1b]10;?\a", "\x1b]10;rgb:0000/0000/0000\a"}}, false, kOrange,
                         VtCursorShape::block},
        CursorColourCase{"mlterm_light_foreground", "mlterm",
                         {{"\x1b]10;?\a", "\x1b]10;rgb:e0e0/e0e0/e0e0\a"}}, false, kOrange,
                         VtCursorShape::underline},
        // alacritty answers black for its default cursor, which takes its
        // cell's colours: where the terminal takes OSC 112 (its entry and
        // xterm-256color, its fallback, list Cr) that reset is the end, and
        // no black is set back.
        CursorColourCase{"alacritty_default_cursor", "xterm-256color",
                         {{"\x1b]12;?\a", "\x1b]12;rgb:0000/0000/0000\a"},
                          {"\x1b[c", "\x1b[?6c"}},
                         true, std::nullopt, VtCursorShape::underline},
        // OSC 112 puts back the configured colour, not one set since.
        CursorColourCase{"xterm_by_its_version", "rxvt-unicode-256color",
                         {{"\x1b[>0q", "\x1bP>|XTerm(379)\x1b\\"}}, true, std::nullopt,
                         VtCursorShape::underline},
        CursorColourCase{"xterm_by_its_terminfo_entry", "xterm-256color", {}, true, std::nullopt,
                         VtCursorShape::underline}),
    [](const ::testing::TestParamInfo<CursorColourCase>& info) {
      return std::string(info.param.name);
    });

// The cursor style the terminal had at start and the one the end puts back.
struct CursorStyleCase {
  const char* name;
  std::string before_start;  // fed to the emulator before the game's output
  bool answer_queries;
  std::string put_back;  // the last DECSCUSR of the run
  VtCursorShape shape;   // the emulator's cursor then
  std::string term = "xterm-256color";
  std::vector<std::string> environment = {};
  // The game's overwrite cursor: an underline where its colour is set (Cr
  // puts it back), else, on a terminal of unknown foreground, a block.
  VtCursorShape game_shape = VtCursorShape::underline;
  // Answers the emulator gives even while it answers no other query.
  std::vector<ExtraReply> replies = {};
};

void PrintTo(const CursorStyleCase& style, std::ostream* out) { *out << style.name; }

class CursorStyleTest : public SessionTest,
                        public ::testing::WithParamInterface<CursorStyleCase> {};

TEST_P(CursorStyleTest, EndPutsBackTheStyleFoundAtStart) {
  const CursorStyleCase& style = GetParam();
  PtyOptions options;
  options.answer_queries = style.answer_queries || !style.replies.empty();
  options.extra_replies = style.replies;
  options.term = style.term;
  options.environment = style.environment;
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options, style.before_start));
  EXPECT_EQ(screen().cursor_shape(), style.game_shape) << "the game's own cursor";
  game_->send(kCtrlC);
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  const std::string& output = game_->output();
  EXPECT_EQ(visible(last_cursor_style(output)), visible(style.put_back))
      << "the output ends with: " << tail_of(output);
  EXPECT_TRUE(reset_after_last_frame(output, style.put_back));
  EXPECT_EQ(screen().cursor_shape(), style.shape);
  expect_terminal_put_back();
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CursorStyleTest,
    ::testing::Values(
        // The emulator's own default: a blinking block, DECRQSS answer 1.
        // CSI 2 SP q: a steady block; CSI 6 SP q: a steady bar.
        CursorStyleCase{"emulator_default", "", true, "\x1b[1 q", VtCursorShape::block},
        CursorStyleCase{"steady_block", "\x1b[2 q", true, "\x1b[2 q", VtCursorShape::block},
        CursorStyleCase{"steady_bar", "\x1b[6 q", true, "\x1b[6 q", VtCursorShape::bar},
        // Unknown: what the terminfo entry gives for it (Se; xterm's: CSI 2
        // SP q), else the terminal's default style. In tmux CSI 0 SP q gives
        // the pane its outer terminal's own style back, where tmux's Se
        // would set a steady block.
        CursorStyleCase{"no_answer", "\x1b[6 q", false, "\x1b[2 q", VtCursorShape::block},
        CursorStyleCase{"no_answer_no_se", "\x1b[6 q", false, "\x1b[0 q", VtCursorShape::block,
                        "screen", {}, VtCursorShape::block},
        // GNU screen answers no style query, but passes one on to the
        // terminal it runs in, whose answer counts (here the emulator's own
        // style, CSI 4 SP q, stands for screen's).
        CursorStyleCase{"screen_passes_the_query_on", "\x1b[4 q", false, "\x1b[6 q",
                        VtCursorShape::bar, "screen", {}, VtCursorShape::block,
                        {{"\x1bP\x1bP$q q\x1b\x1b\\\x1bP\\\x1b\\", "\x1bP1$r6 q\x1b\\\x1b[?62;c"}}},
        // urxvt answers no style question and its entry has no Se; it takes
        // CSI 0 SP q as a blinking block, where its own default is steady.
        CursorStyleCase{"urxvt_no_answer", "\x1b[2 q", false, "\x1b[2 q", VtCursorShape::block,
                        "rxvt-unicode-256color", {}, VtCursorShape::block},
        CursorStyleCase{"no_answer_in_tmux", "\x1b[6 q", false, "\x1b[0 q",
                        VtCursorShape::block, "tmux-256color", {"TMUX=/tmp/tmux-1/default,1,0"}}),
    [](const ::testing::TestParamInfo<CursorStyleCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SessionTest, LinuxConsoleIsNotAskedAndGetsItsOwnCursor) {
  PtyOptions options;
  options.term = "linux";
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options));
  game_->send(kCtrlC);
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  const std::string& output = game_->output();
  for (const std::string& query : kQueries) {
    EXPECT_EQ(output.find(query), std::string::npos) << visible(query) << " was sent";
  }
  EXPECT_EQ(last_cursor_style(output), "") << "DECSCUSR was sent";
  // It would show an OSC's text: no cursor colour there.
  EXPECT_EQ(output.find("\x1b]"), std::string::npos) << "an OSC was sent";
  // CSI ? 2 c: the console's underline cursor while the game waits.
  const std::size_t drawn = output.find("\x1b[?2c");
  EXPECT_LT(drawn, output.find(kReturnPrompt)) << tail_of(output);
  // CSI ? 0 c: its own cursor back at the end.
  EXPECT_TRUE(reset_after_last_frame(output, "\x1b[?0c", "\x1b[?2c"));
  expect_terminal_put_back();
}

}  // namespace
