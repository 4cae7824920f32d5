// End-to-end tests of the terminal's modes: the keyboard protocols offered at
// start, the start-up answers, the cursor's colour and style, and what the
// end puts back, with the game run in a pseudo-terminal and read back through
// a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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
using testterm::ExtraReply;
using testterm::kKittyKeyboardReply;
using testterm::kModifyOtherKeysReply;
using testterm::PtyOptions;
using testterm::VtCursorShape;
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

// CSI sequences the game sends for xterm's modifyOtherKeys.
const std::string kModifyOn = "\x1b[>4;2m";   // CSI > 4 ; 2 m
const std::string kModifyReset = "\x1b[>4m";  // CSI > 4 m
// Keys as the terminals send them.
const std::string kIns = "\x1b[2~";  // CSI 2 ~
const std::string kKittyEsc = "\x1b[27u";
const std::string kKittyCtrlBackspace = "\x1b[127;5u";
const std::string kKittyCtrlEnter = "\x1b[13;5u";
const std::string kKittyCtrlC = "\x1b[99;5u";
const std::string kModifyCtrlEnter = "\x1b[27;5;13~";  // CSI 27 ; modifiers ; code ~
const std::string kModifyCtrlC = "\x1b[27;5;99~";
// The queries it sends at start on a terminal that is not the Linux console.
const std::vector<std::string> kQueries = {"\x1b[?u", "\x1b[?4m", "\x1b[?2026$p", "\x1bP$q q", "\x1b]12;?\a", "\x1b]10;?\a", "\x1b[>0q",
                                           "\x1b[c"};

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
  // The game draws the mark into the cells (a block after the prompt) and
  // keeps the terminal's cursor hidden while it plays.
  bool drawn_mark = false;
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
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options, "\x1b]12;" + kOrange + "\a", c.drawn_mark));
  game_->settle();
  EXPECT_EQ(screen().cursor_color(), c.coloured ? "rgb:a/a/a" : kOrange);
  EXPECT_EQ(screen().cursor_shape(), c.shape);
  EXPECT_EQ(screen().cursor_visible(), !c.drawn_mark);
  // The drawn mark: a block in the prompt's green after "? ".
  EXPECT_EQ(screen().cell(6, 3).background == 2, c.drawn_mark) << dump(screen());
  game_->send(kCtrlC);
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  EXPECT_TRUE(screen().cursor_visible());
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) EXPECT_LE(screen().cell(row, column).background, 0);
  }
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
        // A light theme: the terminal's cursor, in a colour of its own, may
        // be as dark as the game's black cells.
        CursorColourCase{"mlterm_dark_foreground", "mlterm",
                         {{"\x1b]10;?\a", "\x1b]10;rgb:0000/0000/0000\a"}}, false, kOrange,
                         VtCursorShape::block, true},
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
        CursorStyleCase{"no_answer_in_tmux", "\x1b[6 q", false, "\x1b[0 q",
                        VtCursorShape::block, "tmux-256color", {"TMUX=/tmp/tmux-1/default,1,0"}},
        // An entry without Ss and no answer: the cursor's form is never
        // set, so the terminal keeps its own all along (GNU screen, urxvt).
        CursorStyleCase{"no_answer_no_ss", "\x1b[6 q", false, "", VtCursorShape::bar,
                        "screen", {}, VtCursorShape::bar},
        CursorStyleCase{"urxvt_no_answer", "\x1b[2 q", false, "", VtCursorShape::block,
                        "rxvt-unicode-256color", {}, VtCursorShape::block},
        // GNU screen answers no style query, but passes one on to the
        // terminal it runs in, whose answer counts (here the emulator's own
        // style, CSI 4 SP q, stands for screen's).
        CursorStyleCase{"screen_passes_the_query_on", "\x1b[4 q", false, "\x1b[6 q",
                        VtCursorShape::bar, "screen", {}, VtCursorShape::block,
                        {{"\x1bP\x1bP$q q\x1b\x1b\\\x1bP\\\x1b\\", "\x1bP1$r6 q\x1b\\\x1b[?62;c"}}}),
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

// A terminal whose description lists no way to hide the cursor (vt100: no
// civis) is never sent CSI ? 25 l or h, at the start, in a frame or at the
// end.
TEST_F(SessionTest, ACursorTheEntryCannotHideIsNeverHiddenNorShown) {
  PtyOptions options;
  options.term = "vt100";
  ASSERT_NO_FATAL_FAILURE(start_at_opening(options));
  game_->send(kCtrlC);
  ASSERT_TRUE(exited_with(answer_return_prompt(), 0)) << dump(screen());
  const std::string& output = game_->output();
  EXPECT_EQ(output.find("\x1b[?25"), std::string::npos) << tail_of(output);
  expect_terminal_put_back();
}

}  // namespace
