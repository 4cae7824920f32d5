// The answer line editor on a Screen model, and the answer rules.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_editor.h"
#include "console/keys.h"
#include "console/screen.h"
#include "screen_text.h"

namespace console {

// Reads the editor's start cell, so that tests can check the line's place on
// the screen after the window has scrolled under it.
class LineEditorTestPeer {
 public:
  static int start_row(const LineEditor& editor) { return editor.start_row_; }
  // Rows and columns count from 1, so after a two-character prompt at column 1 the start column is
  // 3.
  static int start_column(const LineEditor& editor) { return editor.start_column_; }
};

namespace {

// The constants are named after keyboard keys where the kinds are named after actions: kEsc is
// clear_line, and kDeleteToEnd is the key the tests call Ctrl+End.
const Key kEnter = plain_key(KeyKind::enter);
const Key kBackspace = plain_key(KeyKind::backspace);
const Key kDel = plain_key(KeyKind::del);
const Key kLeft = plain_key(KeyKind::left);
const Key kRight = plain_key(KeyKind::right);
const Key kHome = plain_key(KeyKind::home);
const Key kEnd = plain_key(KeyKind::end);
const Key kWordLeft = plain_key(KeyKind::word_left);
const Key kWordRight = plain_key(KeyKind::word_right);
const Key kDeleteToEnd = plain_key(KeyKind::delete_to_end);
const Key kEsc = plain_key(KeyKind::clear_line);
const Key kIns = plain_key(KeyKind::insert);
const Key kTab = plain_key(KeyKind::tab);
const Key kInsertOff = plain_key(KeyKind::insert_off);
const Key kKeyBar = plain_key(KeyKind::key_bar);
const Key kBreak = plain_key(KeyKind::break_key);
const Key kBeep = plain_key(KeyKind::beep);
const Key kSilent = plain_key(KeyKind::silent);
const Key kModifier = plain_key(KeyKind::modifier);

// One-byte codes, so that each umlaut takes one position of the line and one screen cell. A UTF-8
// literal would take two.
constexpr std::uint8_t kAUmlaut = 0x84;  // ä
constexpr std::uint8_t kOUmlaut = 0x94;  // ö

std::vector<Key> typed(std::string_view codes) {
  std::vector<Key> keys;
  // The cast through an unsigned byte keeps codes above 127 from turning negative where char is
  // signed.
  for (char c : codes) keys.push_back(character_key(static_cast<std::uint8_t>(c)));
  return keys;
}

// A screen with the prompt "? " written at column 1 of `prompt_row`, and an
// editor made right after it.
class EditorTest : public ::testing::Test {
 protected:
  // Position p of the line stands 2 + p cells after column 1 of this row, wrapping after 80
  // columns; the expected screen columns in the tests follow from that.
  void start(int prompt_row = 5) {
    screen.cursor_row = prompt_row;
    screen.cursor_column = 1;
    prompt();
  }

  // Writes the prompt at the screen cursor and makes the editor.
  void prompt() {
    screen.put_char('?');
    screen.put_char(' ');
    // The prompt has to be written first, because the editor takes the screen cursor's cell as the
    // start of its line. emplace also drops an earlier editor with its line and insert mode, so a
    // test can assign a fresh Screen and call start() again.
    editor.emplace(screen);
  }

  // Presses the keys in order; returns the outcome of the last one and counts
  // the beeps of all of them.
  EditOutcome press(const std::vector<Key>& keys) {
    // An empty list of keys gives back this default outcome.
    EditOutcome last;
    for (const Key& key : keys) {
      last = editor->press(key);
      // The count runs on over the whole test until the test resets it. Runs entered directly
      // through editor->enter_run() are not counted here, so tests of runs look at the returned
      // outcome.
      if (last.beep) ++beeps;
    }
    return last;
  }
  EditOutcome press(const Key& key) { return press(std::vector<Key>{key}); }
  // Sends one key press per character, unlike enter_run(), which takes the text as a single unit.
  EditOutcome type(std::string_view codes) { return press(typed(codes)); }

  // start() or prompt() must have run before this, since dereferencing the empty optional is
  // undefined.
  const InputLine& line() const { return editor->line(); }
  std::string chars() const { return editor->line().chars; }

  void expect_screen_cursor(int row, int column) const {
    EXPECT_EQ(screen.cursor_row, row);
    EXPECT_EQ(screen.cursor_column, column);
  }

  // Declared before the editor, which works on it, so that it is destroyed after the editor.
  Screen screen;
  std::optional<LineEditor> editor;
  int beeps = 0;
};

TEST_F(EditorTest, TypedCharactersEchoAtTheCursorInTheCurrentColour) {
  screen.set_color(10);
  start(5);
  type("ab1");
  EXPECT_EQ(chars(), "ab1");
  EXPECT_EQ(line().cursor, 3);
  EXPECT_FALSE(line().insert_mode);
  EXPECT_EQ(row_text(screen, 5, 1, 6), "? ab1 ");
  // Colour 10 is 0x0A, and the first and last typed characters are in columns 3 and 5.
  EXPECT_EQ(screen.cell(5, 3).attribute, 0x0A);
  EXPECT_EQ(screen.cell(5, 5).attribute, 0x0A);
  expect_screen_cursor(5, 6);
  EXPECT_EQ(beeps, 0);
}

TEST_F(EditorTest, HomeThenTypingOverwritesUnlessInsIsPressed) {
  start();
  press(typed("1"));
  press(kHome);
  type("2");
  EXPECT_EQ(chars(), "2");
  EXPECT_EQ(row_text(screen, 5, 1, 4), "? 2 ");
  expect_screen_cursor(5, 4);

  // Esc empties the line, so the second half starts from the same place as the first, at column 3.
  press(kEsc);
  type("1");
  press({kHome, kIns});
  // In insert mode the 2 pushes the 1 on, giving "21" with the cursor on the 1: position 1, column
  // 4.
  type("2");
  EXPECT_EQ(chars(), "21");
  EXPECT_EQ(line().cursor, 1);
  EXPECT_TRUE(line().insert_mode);
  EXPECT_EQ(row_text(screen, 5, 1, 5), "? 21 ");
  expect_screen_cursor(5, 4);
}

TEST_F(EditorTest, OverwriteGrowsTheLineOnlyByThePartPastItsEnd) {
  start();
  type("abcd");
  press({kLeft, kLeft});
  // The cursor is on c, at position 2. The run replaces c and d and only z lengthens the line,
  // from 4 to 5.
  editor->enter_run("xyz");
  EXPECT_EQ(chars(), "abxyz");
  EXPECT_EQ(line().cursor, 5);
  EXPECT_EQ(row_text(screen, 5, 3, 8), "abxyz ");
}

// Each case starts on a new screen and editor, switches insert mode on in the middle of "abc" and
// presses one key. Ins is among the keys that end the mode because it toggles.
TEST_F(EditorTest, InsertModeIsSwitchedOffOnlyByTheMovingAndEndingKeys) {
  struct Case {
    Key key;
    bool insert_mode_after;
  };
  const std::vector<Case> cases = {
      {character_key('x'), true}, {kBackspace, true}, {kDel, true},
      {kTab, true},               {kKeyBar, true},    {kBeep, true},
      {kSilent, true},            {kModifier, true},  {kIns, false},
      {kEnter, false},            {kEsc, false},      {kBreak, false},
      {kLeft, false},             {kRight, false},    {kHome, false},
      {kEnd, false},              {kWordLeft, false}, {kWordRight, false},
      {kDeleteToEnd, false},      {kInsertOff, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key.kind));
    // Without a fresh start, insert mode left on by the case before would be toggled off by Ins,
    // and the assertion below would stop the test.
    screen = Screen();
    start();
    type("abc");
    press({kLeft, kIns});
    ASSERT_TRUE(line().insert_mode);
    press(c.key);
    EXPECT_EQ(line().insert_mode, c.insert_mode_after);
  }
}

// One press of keys in a deleting case, and the line after it.
struct DeleteStep {
  std::vector<Key> keys;
  std::string chars;
  int cursor;
  // Its length sets how many columns are compared, so trailing blanks in it check that the cells
  // given up by the deletion were blanked.
  std::string row;  // the row from column 1, as wide as written here
  int screen_column;
};

// Keys pressed in turn on "abc" typed after the prompt at row 5.
struct DeleteCase {
  // Also becomes part of the test's name, where GoogleTest accepts letters, digits and underscores
  // but no spaces.
  const char* name;
  std::vector<DeleteStep> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }

class DeleteTest : public EditorTest, public ::testing::WithParamInterface<DeleteCase> {};

// After each step the line, its cursor, the row and the screen cursor are as
// the step says, and nothing has beeped.
TEST_P(DeleteTest, RemovesTheCharacterAndRedrawsTheRow) {
  start();
  type("abc");
  // The steps build on each other: the line is not typed again between them.
  for (const DeleteStep& step : GetParam().steps) {
    SCOPED_TRACE(step.chars);
    press(step.keys);
    EXPECT_EQ(chars(), step.chars);
    EXPECT_EQ(line().cursor, step.cursor);
    EXPECT_EQ(row_text(screen, 5, 1, static_cast<int>(step.row.size())), step.row);
    expect_screen_cursor(5, step.screen_column);
  }
  EXPECT_EQ(beeps, 0);
}

// Backspace at position 0 removes the character under the cursor: after Home it turns "ab" into
// "b". Of the last two presses, the first empties the line and the second finds nothing to delete,
// without a beep. Del at the end of the line is just as quiet.
INSTANTIATE_TEST_SUITE_P(
    Keys, DeleteTest,
    ::testing::Values(
        DeleteCase{"backspace_before_the_cursor_or_at_zero_under_it",
                   {{{kBackspace}, "ab", 2, "? ab  ", 5},
                    {{kHome, kBackspace}, "b", 0, "? b  ", 3},
                    {{kBackspace, kBackspace}, "", 0, "?   ", 3}}},
        DeleteCase{"del_under_the_cursor_and_nothing_at_the_end",
                   {{{kHome, kRight, kDel}, "ac", 1, "? ac  ", 4},
                    {{kEnd, kDel}, "ac", 2, "? ac  ", 5}}}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST_F(EditorTest, RightAtTheEndAppendsABlankAndMovesInside) {
  start();
  type("1");
  press(kRight);
  EXPECT_EQ(chars(), "1 ");
  EXPECT_EQ(line().cursor, 2);
  // The blank is really part of the line, but the answer rules trim it again.
  EXPECT_EQ(answer_from_line(chars()), "1");

  // With a character under the cursor Right only moves, so the line stays two characters long.
  press({kHome, kRight});
  EXPECT_EQ(chars(), "1 ");
  EXPECT_EQ(line().cursor, 1);
  expect_screen_cursor(5, 4);
}

// Stops lie every 8 positions of the line and are counted from its start, not from the screen
// column. After "abc" the Tab enters 5 blanks, and position 8 is column 3 + 8 = 11.
TEST_F(EditorTest, TabEntersBlanksUpToTheNextStopOfTheLine) {
  start();
  press(kTab);
  EXPECT_EQ(chars(), std::string(8, ' '));
  EXPECT_EQ(line().cursor, 8);

  press(kEsc);
  type("abc");
  press(kTab);
  EXPECT_EQ(chars(), "abc" + std::string(5, ' '));
  EXPECT_EQ(line().cursor, 8);
  expect_screen_cursor(5, 11);

  // In insert mode the blanks push the rest of the line on.
  press({kHome, kRight, kIns, kTab});
  // From position 1 the Tab enters 7 blanks to reach 8, and b, c and the 5 old blanks move on
  // behind them.
  EXPECT_EQ(chars(), "a" + std::string(7, ' ') + "bc" + std::string(5, ' '));
  EXPECT_EQ(line().cursor, 8);
}

// Left at position 0 does nothing and does not beep, on an empty line as well as on a filled one.
TEST_F(EditorTest, CursorMovesStopAtTheEndsOfTheLine) {
  start();
  press(kLeft);
  EXPECT_EQ(line().cursor, 0);
  type("abc");
  press({kHome, kLeft});
  EXPECT_EQ(line().cursor, 0);
  expect_screen_cursor(5, 3);
  press(kEnd);
  EXPECT_EQ(line().cursor, 3);
  expect_screen_cursor(5, 6);
  EXPECT_EQ(chars(), "abc");
  EXPECT_EQ(beeps, 0);
}

TEST_F(EditorTest, The256thCharacterBeepsAndIsNotEntered) {
  start(1);
  const std::string full(kMaxLineLength, 'x');
  type(full);
  EXPECT_EQ(beeps, 0);
  // 78 on row 1 after the prompt, 80 on rows 2 and 3, 17 on row 4.
  EXPECT_EQ(row_text(screen, 1, 3, 80), std::string(78, 'x'));
  EXPECT_EQ(row_text(screen, 3), std::string(80, 'x'));
  EXPECT_EQ(row_text(screen, 4, 1, 18), std::string(17, 'x') + " ");
  // Position 255 is 257 cells after column 1 of row 1: three full rows of 80 and 17 more, so row
  // 4, column 18.
  expect_screen_cursor(4, 18);

  // Three ways to lengthen the line: a character, a Tab's blanks, and Right, which appends a blank
  // at the end.
  for (const Key& key : {character_key('y'), kTab, kRight}) {
    beeps = 0;
    const EditOutcome outcome = press(key);
    EXPECT_TRUE(outcome.beep);
    EXPECT_EQ(chars(), full);
    EXPECT_EQ(screen.cell(4, 18).code, ' ');
    expect_screen_cursor(4, 18);
  }
  beeps = 0;
  press(kIns);
  type("y");
  // Home has switched insert mode off, so Ins is needed again before typing at the start. With the
  // refused character at the end, that makes two beeps.
  press({kHome, kIns});
  type("y");
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(chars(), full);

  // Overwriting inside a full line does not make it longer.
  press(kIns);
  // Ins has just toggled insert mode off, so this y replaces the first x and the length stays 255.
  type("y");
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(chars(), "y" + std::string(254, 'x'));
  EXPECT_EQ(answer_from_line(chars())->size(), 255u);
}

TEST_F(EditorTest, The78thCharacterMovesTheMarkToTheNextRowAndLeftGoesBack) {
  start(1);
  type(std::string(77, 'a'));
  expect_screen_cursor(1, 80);
  type("b");
  EXPECT_EQ(screen.cell(1, 80).code, 'b');
  // With 78 characters the mark is 80 cells after column 1, so it goes to row 2 at once and does
  // not wait beyond column 80.
  expect_screen_cursor(2, 1);
  EXPECT_EQ(screen.cell(2, 1).code, ' ');

  press(kLeft);
  EXPECT_EQ(line().cursor, 77);
  expect_screen_cursor(1, 80);
  // The cursor goes from position 77 to 78, the end of the line, without appending a blank; only
  // Right pressed at the end does that.
  press(kRight);
  expect_screen_cursor(2, 1);

  type("c");
  EXPECT_EQ(screen.cell(2, 1).code, 'c');
  expect_screen_cursor(2, 2);
  press({kLeft, kLeft});
  expect_screen_cursor(1, 80);
}

TEST_F(EditorTest, AMarkInColumnOneOfAFollowingRowShowsTheCharacterUnderIt) {
  start(1);
  type(std::string(78, 'a') + "bc");
  // Positions 78 and 79 hold b and c, so two steps back from the end put the mark on b in column 1
  // of row 2.
  press({kLeft, kLeft});
  EXPECT_EQ(line().cursor, 78);
  expect_screen_cursor(2, 1);
  EXPECT_EQ(row_text(screen, 2, 1, 3), "bc ");
}

TEST_F(EditorTest, EscBlanksTheTypedTextAndPutsTheMarkAfterThePrompt) {
  start(1);
  type(std::string(90, 'z'));
  // The 90 characters fill 78 cells of row 1 and 12 of row 2. Esc must blank them all, those after
  // the cursor too, and leave the prompt.
  press({kLeft, kLeft, kEsc});
  EXPECT_EQ(chars(), "");
  EXPECT_EQ(line().cursor, 0);
  EXPECT_EQ(row_text(screen, 1), "? " + std::string(78, ' '));
  EXPECT_EQ(row_text(screen, 2), std::string(80, ' '));
  expect_screen_cursor(1, 3);
}

TEST_F(EditorTest, CtrlEndDeletesFromTheCursorToTheEnd) {
  start();
  type("abcdef");
  press({kLeft, kLeft, kLeft, kDeleteToEnd});
  EXPECT_EQ(chars(), "abc");
  EXPECT_EQ(line().cursor, 3);
  // The cells of d, e and f have to become blank, or the old text would still show after the
  // shorter line.
  EXPECT_EQ(row_text(screen, 5, 1, 9), "? abc    ");
  expect_screen_cursor(5, 6);
}

TEST_F(EditorTest, WordMovesTreatUmlautsAsSeparatorsAndKeepTheLine) {
  start();
  // a b ä c d _ ö e f
  const std::string text = {'a', 'b', static_cast<char>(kAUmlaut), 'c', 'd', ' ',
                            static_cast<char>(kOUmlaut), 'e', 'f'};
  editor->enter_run(text);
  // Insert mode is switched on so that the check after the moves shows that a word move ends it.
  press(kIns);
  // The words "ab", "cd" and "ef" start at positions 0, 3 and 7. The fourth press finds the cursor
  // at 0 and leaves it there.
  for (int expected : {7, 3, 0, 0}) {
    press(kWordLeft);
    EXPECT_EQ(line().cursor, expected);
    expect_screen_cursor(5, 3 + expected);
  }
  EXPECT_FALSE(line().insert_mode);
  // After the last word the cursor goes to the end, 9, and another press stays there without
  // appending a blank, unlike Right.
  for (int expected : {3, 7, 9, 9}) {
    press(kWordRight);
    EXPECT_EQ(line().cursor, expected);
  }
  // From inside a word, Ctrl+Left goes to that word's start.
  press({kLeft, kWordLeft});
  EXPECT_EQ(line().cursor, 7);
  EXPECT_EQ(chars(), text);
  EXPECT_EQ(beeps, 0);
}

TEST_F(EditorTest, ARunIsEnteredWholeOrRefusedWholeWithOneBeep) {
  start(1);
  type(std::string(240, 'a'));
  // 240 + 16 is 256, one over the limit, so not even the 15 characters that would fit are entered.
  const EditOutcome refused = editor->enter_run(std::string(16, 'b'));
  EXPECT_TRUE(refused.beep);
  EXPECT_EQ(chars(), std::string(240, 'a'));
  expect_screen_cursor(4, 3);
  EXPECT_EQ(screen.cell(4, 2).code, 'a');
  EXPECT_EQ(screen.cell(4, 3).code, ' ');

  const EditOutcome accepted = editor->enter_run(std::string(15, 'b'));
  EXPECT_FALSE(accepted.beep);
  EXPECT_EQ(chars(), std::string(240, 'a') + std::string(15, 'b'));
  // Row 4 begins with position 238: the last two a's, then the 15 b's in columns 3 to 17, then the
  // mark in column 18.
  EXPECT_EQ(row_text(screen, 4, 1, 18), "aa" + std::string(15, 'b') + " ");
  expect_screen_cursor(4, 18);
}

// Codes such as 8, 10, 13 and 27 would move the cursor or clear something if they were acted on.
// Here each takes one position and one cell, so nine codes bring the cursor from column 3 to
// column 12.
TEST_F(EditorTest, EveryCodeShowsAsItsGlyphWithoutActing) {
  start();
  const std::string codes = {1, 7, 8, 9, 10, 13, 27, 127, static_cast<char>(255)};
  editor->enter_run(codes);
  EXPECT_EQ(chars(), codes);
  EXPECT_EQ(row_text(screen, 5, 3, 11), codes);
  expect_screen_cursor(5, 12);
}

TEST_F(EditorTest, AnUpdateRewritesOnlyFromTheFirstChangedPosition) {
  start();
  type("abc");
  screen.set_color(12);
  type("d");
  EXPECT_EQ(screen.cell(5, 5).attribute, 0x07);
  // The colour was changed after "abc", so only the d is written with the new attribute.
  EXPECT_EQ(screen.cell(5, 6).attribute, 0x0C);

  press({kHome, kRight, kIns});
  type("x");
  EXPECT_EQ(row_text(screen, 5, 3, 7), "axbcd");
  EXPECT_EQ(screen.cell(5, 3).attribute, 0x07);
  // Inserting x at position 1 rewrites columns 4 to 7 in the colour now set, and b, c and d take
  // it on as they move. The a before the change keeps 0x07.
  for (int column = 4; column <= 7; ++column) EXPECT_EQ(screen.cell(5, column).attribute, 0x0C);
}

TEST_F(EditorTest, KeyBarKeyTogglesTheBarAndLeavesTheLineAlone) {
  start();
  type("ab");
  // The cursor is put inside the line with insert mode on, so that a key bar key disturbing any of
  // this would show.
  press({kLeft, kIns, kKeyBar});
  EXPECT_TRUE(screen.key_bar_shown);
  EXPECT_EQ(screen.cell(25, 1).code, '1');
  EXPECT_EQ(chars(), "ab");
  EXPECT_EQ(line().cursor, 1);
  EXPECT_TRUE(line().insert_mode);
  expect_screen_cursor(5, 4);

  press(kKeyBar);
  EXPECT_FALSE(screen.key_bar_shown);
  EXPECT_EQ(row_text(screen, 25), std::string(80, ' '));
  expect_screen_cursor(5, 4);
}

TEST_F(EditorTest, EnterAndBreakLeaveTheScreenCursorOnTheEditCursor) {
  start();
  type("12");
  press(kLeft);
  const EditOutcome finished = press(kEnter);
  EXPECT_TRUE(finished.finished);
  EXPECT_FALSE(finished.broken);
  // Enter leaves the cursor at position 1, column 4, and does not move it to the end of the line.
  expect_screen_cursor(5, 4);

  screen = Screen();
  start();
  type("1");
  press(kIns);
  const EditOutcome broken = press(kBreak);
  EXPECT_TRUE(broken.broken);
  EXPECT_FALSE(broken.finished);
  // Break switches insert mode off but keeps the typed text.
  EXPECT_FALSE(line().insert_mode);
  EXPECT_EQ(chars(), "1");
  expect_screen_cursor(5, 4);
}

TEST_F(EditorTest, BeepingSilentAndReleasedKeysChangeNothing) {
  start();
  type("ab");
  press(kLeft);
  EXPECT_TRUE(press(kBeep).beep);
  EXPECT_FALSE(press(kSilent).beep);
  EXPECT_FALSE(press(kModifier).beep);
  EXPECT_FALSE(press(kInsertOff).beep);
  // Releases are ignored for characters and for beeping keys alike, so the count stays at the
  // single beep of kBeep's press.
  press(Key{KeyKind::character, 'z', KeyEvent::release});
  press(Key{KeyKind::beep, 0, KeyEvent::release});
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(chars(), "ab");
  EXPECT_EQ(line().cursor, 1);
  EXPECT_EQ(row_text(screen, 5, 1, 5), "? ab ");
  expect_screen_cursor(5, 4);

  // A repeat counts as a press: the z overwrites the b at position 1.
  press(Key{KeyKind::character, 'z', KeyEvent::repeat});
  EXPECT_EQ(chars(), "az");
}

TEST_F(EditorTest, MoveScreenCursorToEndGoesAfterTheLastCharacter) {
  start();
  type("abc");
  press(kHome);
  editor->move_screen_cursor_to_end();
  expect_screen_cursor(5, 6);

  screen = Screen();
  start(1);
  type(std::string(78, 'a'));
  press(kHome);
  editor->move_screen_cursor_to_end();
  // The edit cursor at the end of this line would stand at row 2, column 1. This call stays on row
  // 1 past the last column, because a new line from row 2 would leave an empty row.
  expect_screen_cursor(1, 81);  // the next new_line goes to row 2 only once
}

TEST_F(EditorTest, APromptThatFillsItsRowStartsTheLineOnTheNextRow) {
  screen.cursor_row = 3;
  screen.cursor_column = 79;
  prompt();
  // The prompt takes columns 79 and 80, so the editor moves the cursor on to the next row before
  // any key is pressed.
  expect_screen_cursor(4, 1);
  type("ab");
  EXPECT_EQ(row_text(screen, 3, 79, 80), "? ");
  EXPECT_EQ(row_text(screen, 4, 1, 3), "ab ");
  press(kHome);
  expect_screen_cursor(4, 1);

  // At the bottom of the window the first cell of the line scrolls into view.
  screen = Screen();
  screen.cursor_row = 24;
  screen.cursor_column = 79;
  prompt();
  // Row 24 is the last row that scrolls. The prompt moves up to row 23 and the line starts in the
  // freed row.
  expect_screen_cursor(24, 1);
  EXPECT_EQ(row_text(screen, 23, 79, 80), "? ");
  type("ab");
  EXPECT_EQ(row_text(screen, 24, 1, 3), "ab ");
  EXPECT_EQ(LineEditorTestPeer::start_row(*editor), 24);
  EXPECT_EQ(LineEditorTestPeer::start_column(*editor), 1);
}

TEST_F(EditorTest, ALongLineAtTheBottomScrollsTheWindowAndKeepsRow25) {
  // The 23 printed lines leave the cursor in row 24, the last row above the key bar.
  for (int row = 1; row <= 23; ++row) screen.print_line("row " + std::to_string(row));
  screen.toggle_key_bar();
  const std::string bar = row_text(screen, 25);
  prompt();
  ASSERT_EQ(LineEditorTestPeer::start_row(*editor), 24);

  type(std::string(77, 'a'));
  EXPECT_EQ(row_text(screen, 1, 1, 5), "row 1");
  type("b");  // the 78th: the mark moves to the next row, which scrolls
  EXPECT_EQ(row_text(screen, 1, 1, 5), "row 2");
  EXPECT_EQ(row_text(screen, 23), "? " + std::string(77, 'a') + "b");
  EXPECT_EQ(row_text(screen, 24), std::string(80, ' '));
  expect_screen_cursor(24, 1);

  // The full line ends 257 cells after the prompt's first column, three rows below it, so the
  // window scrolls three times in all. The first came with the b; two more bring "row 4" to the
  // top and the line's start from row 24 to row 21.
  type(std::string(kMaxLineLength - 78, 'c'));
  EXPECT_EQ(line().length(), kMaxLineLength);
  EXPECT_EQ(row_text(screen, 1, 1, 5), "row 4");
  EXPECT_EQ(row_text(screen, 20, 1, 6), "row 23");
  EXPECT_EQ(row_text(screen, 21, 1, 3), "? a");
  EXPECT_EQ(row_text(screen, 24, 1, 18), std::string(17, 'c') + " ");
  expect_screen_cursor(24, 18);
  EXPECT_EQ(LineEditorTestPeer::start_row(*editor), 21);

  press(kHome);
  expect_screen_cursor(21, 3);
  press(kEsc);
  EXPECT_EQ(row_text(screen, 21), "? " + std::string(78, ' '));
  EXPECT_EQ(row_text(screen, 24), std::string(80, ' '));
  // Clearing the line does not scroll the window back: the prompt stays in row 21.
  expect_screen_cursor(21, 3);
  EXPECT_EQ(row_text(screen, 25), bar);
}

// Random editing, with the screen invariant checked after every key: the line
// stands cell by cell from its start, the cells it gave up are blank, and the
// screen cursor is on the cell of the edit cursor.
TEST_F(EditorTest, TheScreenFollowsTheLineThroughRandomEditing) {
  const std::vector<Key> keys = {
      character_key('a'), character_key('Z'), character_key(' '), character_key(kAUmlaut),
      character_key('5'), kBackspace, kDel, kLeft, kRight, kHome, kEnd, kWordLeft,
      kWordRight, kDeleteToEnd, kIns, kTab, kInsertOff, kEsc};
  // From row 1 a full line fits into rows 1 to 4 without scrolling. From row 22 its end would fall
  // in row 25, so the window has to scroll.
  for (int prompt_row : {1, 22}) {
    SCOPED_TRACE(prompt_row);
    screen = Screen();
    start(prompt_row);
    // The fixed seed makes a failure repeatable and gives both prompt rows the same sequence.
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    std::uniform_int_distribution<int> run_length(1, kMaxRunLength);
    // widest is the greatest length since the last Esc and sets how many cells are checked;
    // longest covers the whole loop.
    int widest = 0;
    int longest = 0;
    for (int step = 0; step < 4000; ++step) {
      // Esc and Ctrl+End come seldom, so that lines grow long enough to wrap
      // and fill up.
      const Key& key = keys[pick(random)];
      const bool cuts = key.kind == KeyKind::clear_line || key.kind == KeyKind::delete_to_end;
      if (cuts && step % 7 != 0) continue;
      // Every fifth step enters a run instead of the key drawn. With a run of up to kMaxRunLength
      // characters the line also meets the refusal near its limit.
      const bool run = step % 5 == 0;
      if (run) {
        editor->enter_run(std::string(static_cast<std::size_t>(run_length(random)), 'r'));
      } else {
        editor->press(key);
      }
      // Read again after each step, because scrolling moves the start up.
      const int start_row = LineEditorTestPeer::start_row(*editor);
      const int start_column = LineEditorTestPeer::start_column(*editor);
      ASSERT_GE(start_row, 1);
      // The prompt must still stand right before the line, which shows that the start row moved
      // together with the screen's contents.
      ASSERT_EQ(screen.cell(start_row, start_column - 1).code, ' ');
      ASSERT_EQ(screen.cell(start_row, start_column - 2).code, '?');
      const int length = line().length();
      ASSERT_LE(length, kMaxLineLength);
      widest = std::max(widest, length);
      longest = std::max(longest, length);
      const auto cell_of = [&](int position) {
        // The offset counts cells from column 1 of the start row. With the start in column 3,
        // position 78 gives 80, which is row start_row + 1, column 1.
        const int offset = start_column - 1 + position;
        return std::pair{start_row + offset / screen.width, offset % screen.width + 1};
      };
      for (int i = 0; i < widest; ++i) {
        const auto [row, column] = cell_of(i);
        // Positions from the length up to widest were used earlier and must be blank now.
        const char expected = i < length ? line().chars[i] : ' ';
        ASSERT_EQ(static_cast<char>(screen.cell(row, column).code), expected)
            << "step " << step << " position " << i;
      }
      const auto [row, column] = cell_of(line().cursor);
      ASSERT_EQ(screen.cursor_row, row) << "step " << step;
      ASSERT_EQ(screen.cursor_column, column) << "step " << step;
      // Reset only after the checks above, so that the cells Esc gave up have been looked at once.
      // In a run step the drawn key was not pressed, so it must not count as an Esc.
      if (!run && key.kind == KeyKind::clear_line) widest = 0;
    }
    // Without this a sequence that kept the lines short would pass without testing wrapping or the
    // limit.
    EXPECT_EQ(longest, kMaxLineLength);  // the lines did wrap and fill up
  }
}

TEST(AnswerFromLineTest, TakesTheAnswerOutOfTheLineOrRefusesIt) {
  struct Case {
    std::string_view line;
    // nullopt means the line is refused, which is not the same as an accepted empty answer.
    std::optional<std::string_view> answer;
  };
  // Outside quotes, blanks at both ends are dropped and a comma refuses the line. A quote as the
  // first non-blank opens a quoted answer that keeps its blanks and commas, up to the closing
  // quote or the end of the line; after the closing quote only blanks may follow. A quote further
  // on is an ordinary character, as in 1"2".
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"1", "1"},
      {" 1  ", "1"},
      {"1 2", "1 2"},
      {"  ab c  ", "ab c"},
      {"1,2", std::nullopt},
      {"1,", std::nullopt},
      {",", std::nullopt},
      {" ,1", std::nullopt},
      {"\"1\"", "1"},
      {"  \"1\"   ", "1"},
      {"\"1", "1"},
      {"\" 1 ", " 1 "},
      {"\"1,2\"", "1,2"},
      {"\"\"", ""},
      {"\"1\"x", std::nullopt},
      {"\"1\" ,", std::nullopt},
      {"\"1\"\"", std::nullopt},
      {"1\"2\"", "1\"2\""},
      {"\t1", "\t1"},  // only code 32 is a blank
      {"\x84\x94", "\x84\x94"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const std::optional<std::string> answer = answer_from_line(c.line);
    // Must stop the case on a mismatch, since the comparison below dereferences both optionals.
    ASSERT_EQ(answer.has_value(), c.answer.has_value());
    if (answer) {
      EXPECT_EQ(*answer, *c.answer);
    }
  }
  // A line of the greatest length the editor allows comes back whole.
  const std::string longest(kMaxLineLength, '7');
  EXPECT_EQ(answer_from_line(longest), longest);
}

}  // namespace
}  // namespace console
