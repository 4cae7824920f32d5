/*
 * Keeps a grid of character cells and applies text output, scrolling and colour to it. A write
 * that fills a row leaves the cursor at column width + 1, and the row change waits for the next
 * write or new_line(), so filling the window's last row does not scroll by itself. Written and
 * blanked cells take the current attribute, so a colour change leaves existing cells as they are.
 */
#include "console/screen.h"

#include <algorithm>
#include <string>

namespace console {

Screen::Screen(int height_in, int width_in)
    : width(width_in),
      height(height_in),
      window_bottom(height_in - 1),
      cells_(static_cast<std::size_t>(width_in) * height_in, Cell{' ', 0x07}) {}

void Screen::put_char(std::uint8_t code) {
  if (cursor_column > width) new_line();
  cells_[index(cursor_row, cursor_column)] = Cell{code, attribute};
  ++cursor_column;
}

void Screen::put_run(std::string_view codes) {
  if (codes.empty()) return;
  if (cursor_column > width) new_line();
  // Codes that do not fit in this row go through put_char() below, which wraps them.
  const int n = std::min<int>(static_cast<int>(codes.size()), width - cursor_column + 1);
  Cell* row = &cells_[index(cursor_row, cursor_column)];
  for (int i = 0; i < n; ++i) row[i] = Cell{static_cast<std::uint8_t>(codes[i]), attribute};
  cursor_column += n;
  for (std::size_t i = n; i < codes.size(); ++i) put_char(static_cast<std::uint8_t>(codes[i]));
}

void Screen::new_line() {
  cursor_column = 1;
  // From the bottom row output returns to the window's last row, which then scrolls to make room.
  if (cursor_row >= height) cursor_row = window_bottom;
  if (cursor_row == window_bottom) {
    scroll_window();
  } else {
    ++cursor_row;
  }
}

void Screen::scroll_window() {
  auto first = cells_.begin() + index(window_top, 1);
  auto second = cells_.begin() + index(window_top + 1, 1);
  auto end = cells_.begin() + index(window_bottom + 1, 1);
  // The target lies before the source, so this forward move is right although the ranges overlap.
  // The end stops short of the row below the window.
  std::move(second, end, first);
  fill_row(window_bottom, attribute);
}

void Screen::print_line(std::string_view codes) {
  const int n = static_cast<int>(codes.size());
  // At width 80 and column 11, 70 characters still fit and 71 start a new row.
  if (cursor_column > 1 && n > width - (cursor_column - 1)) new_line();
  const bool fits = n <= width - (cursor_column - 1);
  const bool printable = std::none_of(codes.begin(), codes.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 32; });
  if (fits && printable) {
    put_run(codes);
  } else {
    for (char c : codes) put_char(static_cast<std::uint8_t>(c));
  }
  new_line();
}

void Screen::clear_screen() {
  for (int row = window_top; row <= window_bottom; ++row) fill_row(row, attribute);
  if (key_bar_shown) {
    draw_key_bar();
  } else {
    fill_row(height, attribute);
  }
  cursor_row = window_top;
  cursor_column = 1;
}

bool Screen::set_color(ColorCode code) {
  if (code < 0 || code > 31) return false;
  foreground = code;
  // Codes from 16 set the blink bit: 20 on background 0 gives 0x84.
  attribute = attribute_for(code, background);
  return true;
}

void Screen::toggle_key_bar() {
  key_bar_shown = !key_bar_shown;
  if (key_bar_shown) {
    draw_key_bar();
  } else {
    fill_row(height, attribute);
  }
}

void Screen::remove_key_bar() {
  if (!key_bar_shown) return;
  key_bar_shown = false;
  fill_row(height, attribute);
}

void Screen::fill_row(int row, std::uint8_t attr) {
  std::fill_n(cells_.begin() + index(row, 1), width, Cell{' ', attr});
}

void Screen::draw_key_bar() {
  fill_row(height, attribute);
  // Width 80 gives ten fields, starting at columns 1, 9 and so on to 73.
  for (int k = 1; k <= width / kKeyBarFieldWidth; ++k) {
    const std::string number = std::to_string(k);
    int column = kKeyBarFieldWidth * k - (kKeyBarFieldWidth - 1);
    for (char digit : number) {
      cells_[index(height, column++)] = Cell{static_cast<std::uint8_t>(digit), attribute};
    }
  }
}

}  // namespace console
