// The console's text screen as a model: a W x H grid of code page 437 cells
// with colour attributes, a cursor, a text window and the function-key bar.
// Knows nothing of terminals; the renderer shows it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace console {

using ColorCode = int;

// The form of the cursor mark: none, an underline, or the lower half block.
enum class CursorForm : std::uint8_t { hidden, normal, insert };

// One character cell: a code page 437 code and a PC attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// The PC's text screen: 80 columns of 25 rows, the size of every display
// that reports none.
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 25;

// A display's size in cells.
struct DisplaySize {
  int rows = kDefaultHeight;
  int columns = kDefaultWidth;
};
constexpr int kKeyBarFieldWidth = 8;

// The PC attribute byte for a colour code 0 to 31 on `background` 0 to 15.
constexpr std::uint8_t attribute_for(ColorCode foreground, int background) {
  return static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) + (background & 7) * 16 +
                                   (foreground & 15));
}

// The screen. Rows and columns count from 1. Invariants: 1 <= cursor_row <= height,
// 1 <= cursor_column <= width + 1 (width + 1: the row is full and the move to
// the next row is deferred); output never touches row `height` except through
// the key bar and clear_screen.
class Screen {
 public:
  Screen(int height = kDefaultHeight, int width = kDefaultWidth);

  int width = kDefaultWidth;
  int height = kDefaultHeight;
  int window_top = 1;
  int window_bottom = kDefaultHeight - 1;
  int cursor_row = 1;
  int cursor_column = 1;
  ColorCode foreground = 7;
  int background = 0;
  std::uint8_t attribute = 0x07;
  CursorForm cursor_form = CursorForm::hidden;
  bool key_bar_shown = false;

  const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
  const std::vector<Cell>& cells() const { return cells_; }

  // Writes `code` at the cursor in the current attribute, first taking the
  // deferred move to the next row when the row is full.
  void put_char(std::uint8_t code);
  // Writes a run of codes that fits into the rest of the cursor's row, as one
  // block of cells; the cursor ends after it (column width + 1 when it fills
  // the row). Precondition: cursor_column - 1 + codes.size() <= width.
  void put_run(std::string_view codes);
  // Moves to column 1 of the next row, scrolling the window at its bottom.
  void new_line();
  // Scrolls the text window up by one row; the bottom row of the window is
  // blanked in the current attribute.
  void scroll_window();
  // Writes a whole text as a line: starts a new row when it does not fit the
  // rest of a partly filled one, breaks it at column width, ends the line.
  void print_line(std::string_view codes);
  // Blanks the window and the bottom row (or redraws the key bar there) and
  // puts the cursor at the window's top left.
  void clear_screen();
  // Sets the colour for what follows. Returns false, changing nothing, for a
  // code outside 0 to 31; the caller reports that.
  bool set_color(ColorCode code);
  // Shows or takes away the function-key bar on the bottom row.
  void toggle_key_bar();
  void set_cursor_form(CursorForm form) { cursor_form = form; }
  // Takes the bar away without touching anything else, for the program's end.
  void remove_key_bar();

 private:
  int index(int row, int column) const { return (row - 1) * width + (column - 1); }
  void fill_row(int row, std::uint8_t attr);
  void draw_key_bar();

  std::vector<Cell> cells_;
};

}  // namespace console
