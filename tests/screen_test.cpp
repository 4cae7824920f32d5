// The Screen model: writing, wrapping, scrolling, clearing, colours and the
// function-key bar.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "screen_text.h"

namespace console {
namespace {

// n must not be negative: the cast would turn -1 into an enormous size and the constructor would
// throw.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A text of n characters that shows where each one went: "0123456789012...".
std::string numbered(int n) {
  std::string text;
  // The digits restart every ten places, so column c of a row filled from column 1 holds digit (c
  // - 1) % 10. In an 82-character text the two characters past column 80 are again '0' and '1'.
  for (int i = 0; i < n; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

void expect_cursor(const Screen& screen, int row, int column) {
  EXPECT_EQ(screen.cursor_row, row);
  EXPECT_EQ(screen.cursor_column, column);
}

// Every cell of `row` is a blank in `attribute`.
void expect_blank_row(const Screen& screen, int row, std::uint8_t attribute) {
  // The ASSERT stops at the first wrong cell, so a bad row reports one failure and not eighty. It
  // leaves only this helper, and the calling test goes on.
  for (int column = 1; column <= screen.width; ++column) {
    ASSERT_EQ(screen.cell(row, column), (Cell{' ', attribute}))
        << "row " << row << " column " << column;
  }
}

TEST(ScreenTest, StartsBlankInLightGreyWithTheWindowAboveTheBottomRow) {
  const Screen screen;
  EXPECT_EQ(screen.width, 80);
  EXPECT_EQ(screen.height, 25);
  EXPECT_EQ(screen.window_top, 1);
  EXPECT_EQ(screen.window_bottom, 24);
  EXPECT_EQ(screen.attribute, 0x07);
  EXPECT_EQ(screen.foreground, 7);
  EXPECT_EQ(screen.background, 0);
  EXPECT_FALSE(screen.key_bar_shown);
  EXPECT_EQ(screen.cells().size(), 80u * 25u);
}

TEST(ScreenTest, PutCharDefersTheMoveToTheNextRowAfterColumnW) {
  Screen screen;
  screen.cursor_row = 3;
  // Eighty characters from column 1 leave the cursor at column 81, one past the width. That value
  // marks a full row whose move down is still pending, which is why row 4 must be untouched here.
  for (char c : numbered(80)) screen.put_char(static_cast<std::uint8_t>(c));
  EXPECT_EQ(row_text(screen, 3), numbered(80));
  expect_cursor(screen, 3, 81);
  EXPECT_EQ(row_text(screen, 4), blanks(80));

  // The pending move happens first, so 'x' lands in row 4 column 1. From column 2, 79 more
  // characters fill that row and bring back the column 81 state.
  screen.put_char('x');
  EXPECT_EQ(screen.cell(4, 1).code, 'x');
  expect_cursor(screen, 4, 2);

  // A new_line in the full-row state moves down only once.
  for (int i = 0; i < 79; ++i) screen.put_char('y');
  expect_cursor(screen, 4, 81);
  screen.new_line();
  expect_cursor(screen, 5, 1);
}

TEST(ScreenTest, PutCharWritesEveryCodeAsAGlyph) {
  Screen screen;
  // Among these are the ASCII bell, backspace, tab, line feed, form feed and escape. None of them
  // may act on the cursor: nine codes fill nine cells and leave it at column 10.
  const std::vector<std::uint8_t> codes = {1, 7, 8, 9, 10, 12, 27, 127, 255};
  for (std::uint8_t code : codes) screen.put_char(code);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(screen.cell(1, static_cast<int>(i) + 1).code, codes[i]);
  }
  expect_cursor(screen, 1, static_cast<int>(codes.size()) + 1);
}

TEST(ScreenTest, PrintLineBreaksLongTextsAtColumnW) {
  struct Case {
    int length;
    int on_second_row;  // 0: the text fills one row
  };
  // An 80-character text ends on row 7 with the move pending, and the line end uses up that move,
  // so the next line starts on row 8. A text of 82 puts 2 characters on row 8 and the next line
  // starts on row 9.
  for (const Case& c : {Case{80, 0}, Case{82, 2}, Case{84, 4}, Case{85, 5}, Case{94, 14}}) {
    SCOPED_TRACE(c.length);
    Screen screen;
    screen.cursor_row = 7;
    const std::string text = numbered(c.length);
    screen.print_line(text);
    EXPECT_EQ(row_text(screen, 7), text.substr(0, 80));
    EXPECT_EQ(row_text(screen, 8), text.substr(80) + blanks(80 - c.on_second_row));
    const int next_row = c.on_second_row == 0 ? 8 : 9;
    expect_cursor(screen, next_row, 1);
    screen.print_line("next");
    EXPECT_EQ(row_text(screen, next_row, 1, 4), "next");
  }
}

TEST(ScreenTest, PrintLineStartsANewRowOnlyForATextThatDoesNotFit) {
  Screen screen;
  screen.cursor_row = 2;
  screen.put_char('?');
  screen.put_char(' ');
  // 78 columns are left: 78 characters fit, 79 do not.
  screen.print_line(numbered(78));
  EXPECT_EQ(row_text(screen, 2), "? " + numbered(78));
  expect_cursor(screen, 3, 1);

  screen.put_char('?');
  screen.put_char(' ');
  // With "? " already written, 79 characters would need 81 columns. The text is not split: row 3
  // keeps just the prompt, and all 79 go to row 4 with one blank after them.
  screen.print_line(numbered(79));
  EXPECT_EQ(row_text(screen, 3), "? " + blanks(78));
  EXPECT_EQ(row_text(screen, 4), numbered(79) + " ");
  expect_cursor(screen, 5, 1);

  // With the row full, a text goes to the next row, not the one after.
  for (int i = 0; i < 80; ++i) screen.put_char('f');
  screen.print_line("ab");
  EXPECT_EQ(row_text(screen, 6, 1, 3), "ab ");
  expect_cursor(screen, 7, 1);
}

TEST(ScreenTest, EmptyPrintLineMakesABlankRow) {
  Screen screen;
  screen.print_line("");
  EXPECT_EQ(row_text(screen, 1), blanks(80));
  expect_cursor(screen, 2, 1);

  // The 'a' is on row 2, so the empty text ends a partly filled row and adds no blank row of its
  // own.
  screen.put_char('a');
  screen.print_line("");
  EXPECT_EQ(row_text(screen, 2, 1, 2), "a ");
  expect_cursor(screen, 3, 1);

  // On a full row an empty text only ends the line.
  for (int i = 0; i < 80; ++i) screen.put_char('f');
  screen.print_line("");
  expect_cursor(screen, 4, 1);
}

TEST(ScreenTest, ControlCodesInPrintLineGiveTheSameCellsAsPutChar) {
  const std::string text = {'a', 1, 'b', 7, 'c'};
  Screen printed;
  printed.print_line(text);
  Screen put;
  for (char c : text) put.put_char(static_cast<std::uint8_t>(c));
  put.new_line();
  // This compares codes and attributes over the whole screen, so a control code that moved the
  // cursor or was dropped in print_line would shift the later letters and show up.
  EXPECT_EQ(printed.cells(), put.cells());
  expect_cursor(printed, 2, 1);
}

TEST(ScreenTest, ALineEndOnRow24ScrollsTheWindowAndLeavesRow25Alone) {
  Screen screen;
  // Twenty-three lines bring the cursor to row 24 without a scroll. The line end after "last" is
  // the first one that has to scroll, so "row 1" is lost and "last" moves up to row 23.
  for (int row = 1; row <= 23; ++row) screen.print_line("row " + std::to_string(row));
  expect_cursor(screen, 24, 1);
  screen.print_line("last");
  EXPECT_EQ(row_text(screen, 1, 1, 6), "row 2 ");
  EXPECT_EQ(row_text(screen, 22, 1, 6), "row 23");
  EXPECT_EQ(row_text(screen, 23, 1, 5), "last ");
  expect_blank_row(screen, 24, 0x07);
  expect_blank_row(screen, 25, 0x07);
  expect_cursor(screen, 24, 1);

  // With the key bar shown, scrolling keeps it.
  screen.toggle_key_bar();
  const std::string bar = row_text(screen, 25);
  // The text causes two scrolls: one when it wraps after 80 characters on row 24, one at its line
  // end. Its first part therefore ends on row 22 and the other 20 characters on row 23.
  screen.print_line(numbered(100));
  EXPECT_EQ(row_text(screen, 22), numbered(80));
  EXPECT_EQ(row_text(screen, 23, 1, 21), numbered(100).substr(80) + " ");
  EXPECT_EQ(row_text(screen, 25), bar);
  expect_cursor(screen, 24, 1);
}

TEST(ScreenTest, NewLineOnTheBottomRowCountsAsTheWindowsLastRow) {
  Screen screen;
  screen.cursor_row = 5;
  screen.put_char('m');
  // The cursor is put by hand on a row below the window, where printing does not take it.
  screen.cursor_row = 25;
  screen.cursor_column = 10;
  screen.new_line();
  expect_cursor(screen, 24, 1);
  EXPECT_EQ(screen.cell(4, 1).code, 'm');  // the window scrolled once
}

TEST(ScreenTest, KeyBarShowsTheFunctionKeyNumbersInFieldsOfEight) {
  Screen screen;
  screen.set_color(10);
  screen.print_line("text");
  screen.toggle_key_bar();
  EXPECT_TRUE(screen.key_bar_shown);
  std::string expected = blanks(80);
  // Field k starts at column 8k - 7, which is index 8k - 8 in the string: key 2 is at index 8,
  // column 9. Key 10 needs two characters and is set apart from the loop.
  for (int k = 1; k <= 9; ++k) expected[8 * k - 8] = static_cast<char>('0' + k);
  expected[72] = '1';
  expected[73] = '0';
  EXPECT_EQ(row_text(screen, 25), expected);
  EXPECT_EQ(screen.cell(25, 1).code, '1');
  EXPECT_EQ(screen.cell(25, 9).code, '2');
  EXPECT_EQ(row_text(screen, 25, 73, 74), "10");
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen.cell(25, column).attribute, 0x0A);
  expect_cursor(screen, 2, 1);
  EXPECT_EQ(row_text(screen, 1, 1, 4), "text");

  screen.toggle_key_bar();
  EXPECT_FALSE(screen.key_bar_shown);
  expect_blank_row(screen, 25, 0x0A);
  expect_cursor(screen, 2, 1);
  EXPECT_EQ(row_text(screen, 1, 1, 4), "text");
}

TEST(ScreenTest, KeyBarOnA40ColumnScreenHasFiveFields) {
  Screen screen(25, 40);
  screen.toggle_key_bar();
  EXPECT_EQ(row_text(screen, 25), "1       2       3       4       5       ");
}

TEST(ScreenTest, ClearScreenBlanksInTheCurrentAttributeAndRedrawsAShownBar) {
  Screen screen;
  screen.print_line("old");
  screen.toggle_key_bar();
  const std::string bar = row_text(screen, 25);
  // The colour changes while the bar is shown, so a bar that was merely kept would still have its
  // old attribute. Finding 0x0C in row 25 proves it was drawn again.
  screen.set_color(12);
  screen.clear_screen();
  for (int row = 1; row <= 24; ++row) expect_blank_row(screen, row, 0x0C);
  EXPECT_EQ(row_text(screen, 25), bar);
  EXPECT_EQ(screen.cell(25, 1).attribute, 0x0C);
  expect_cursor(screen, 1, 1);
  EXPECT_EQ(screen.foreground, 12);

  // With the bar hidden, clearing covers row 25 as well.
  screen.toggle_key_bar();
  screen.clear_screen();
  for (int row = 1; row <= 25; ++row) expect_blank_row(screen, row, 0x0C);

  screen.print_line("new");
  EXPECT_EQ(screen.cell(1, 1), (Cell{'n', 0x0C}));
}

TEST(ScreenTest, SetColorMakesTheAttributeByteAndRefusesCodesPast31) {
  struct Case {
    ColorCode code;
    std::uint8_t attribute;
  };
  // The low four bits of a code go into the attribute as they are, and 16 becomes bit 7: 31 is 16
  // + 15 and gives 0x80 + 0x0F = 0x8F.
  for (const Case& c : {Case{0, 0x00}, Case{7, 0x07}, Case{12, 0x0C}, Case{15, 0x0F},
                        Case{16, 0x80}, Case{31, 0x8F}}) {
    SCOPED_TRACE(c.code);
    Screen screen;
    EXPECT_TRUE(screen.set_color(c.code));
    EXPECT_EQ(screen.foreground, c.code);
    EXPECT_EQ(screen.attribute, c.attribute);
  }
  for (ColorCode refused : {32, -1, 255}) {
    SCOPED_TRACE(refused);
    Screen screen;
    // Colour 9 differs from the starting 7, so a refused code that reset the colour would be
    // noticed too.
    screen.set_color(9);
    EXPECT_FALSE(screen.set_color(refused));
    EXPECT_EQ(screen.foreground, 9);
    EXPECT_EQ(screen.attribute, 0x09);
  }
  // The background goes into the upper half of the byte: 1 shifted by four bits is 0x10, and with
  // foreground 12 that makes 0x1C.
  EXPECT_EQ(attribute_for(12, 1), 0x1C);
  EXPECT_EQ(attribute_for(31, 9), 0x9F);  // background bit 3 is not kept
}

TEST(ScreenTest, ColourChangesOnlyWhatFollows) {
  Screen screen;
  screen.print_line("grey");
  screen.set_color(31);
  EXPECT_EQ(screen.cell(1, 1).attribute, 0x07);
  screen.print_line("blink");
  EXPECT_EQ(screen.cell(1, 1).attribute, 0x07);
  EXPECT_EQ(screen.cell(2, 1).attribute, 0x8F);
  // The row that a scroll blanks takes the current attribute.
  screen.set_color(2);
  // The cursor is on row 3, so 21 of these calls move it to row 24 and the last 3 scroll. Row 25
  // lies outside the window and keeps its first attribute.
  for (int i = 0; i < 24; ++i) screen.new_line();
  expect_blank_row(screen, 24, 0x02);
  expect_blank_row(screen, 25, 0x07);
}

}  // namespace
}  // namespace console
