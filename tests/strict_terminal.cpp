/*
 * Interprets a byte stream as terminal output on a grid of cells. feed() splits the stream into
 * escape sequences, control bytes and UTF-8 characters, passing the part after CSI to
 * control_sequence() and each character to put(). Both work on shared state: the cursor, the pen,
 * the scroll region and the pending wrap, a line change held back until the next glyph. Rows and
 * columns count from 1. A sequence cut short waits in partial_ for the next feed().
 */
#include "strict_terminal.h"

#include <algorithm>
#include <cstdint>

namespace testterm {

// Both sizes must be at least 1, since move_to() clamps between 1 and the size. The scroll region
// starts as the whole screen.
StrictTerminal::StrictTerminal(int rows, int columns, VtErase erase, bool wraps_at_once)
    : rows_(rows),
      columns_(columns),
      erase_(erase),
      wraps_at_once_(wraps_at_once),
      cells_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)),
      region_bottom_(rows) {}

void StrictTerminal::resize(int rows, int columns) {
  std::vector<VtCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  for (int row = 1; row <= std::min(rows, rows_); ++row) {
    for (int column = 1; column <= std::min(columns, columns_); ++column) {
      // cell() still indexes with the old width here, so columns_ may change only after the copy.
      // Going from 80 to 100 columns, row 2 column 1 moves from index 80 to index 100.
      cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
            static_cast<std::size_t>(column - 1)] = cell(row, column);
    }
  }
  cells_ = std::move(cells);
  rows_ = rows;
  columns_ = columns;
  region_top_ = 1;
  region_bottom_ = rows;
  row_ = std::min(row_, rows);
  column_ = std::min(column_, columns);
  pending_wrap_ = false;
}

void StrictTerminal::fail(std::string what) {
  // A later fault does not replace the first one, and the caller carries on.
  if (error_.empty()) error_ = std::move(what);
}

VtCell StrictTerminal::blank() const {
  VtCell blank;
  // Only the background comes from the pen; bold, blink and foreground stay at their defaults.
  if (erase_ == VtErase::background_color) blank.background = pen_.background;
  return blank;
}

void StrictTerminal::move_to(int row, int column) {
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_);
  pending_wrap_ = false;
}

void StrictTerminal::scroll(int top, int bottom, int count) {
  // count > 0: up (rows move towards the top), < 0: down.
  for (int step = 0; step < std::abs(count); ++step) {
    if (count > 0) {
      // Copies run from the top down so that each row is read before it is overwritten; scrolling
      // down needs the opposite order.
      for (int row = top; row < bottom; ++row) {
        for (int column = 1; column <= columns_; ++column) cells_[index(row, column)] = cell(row + 1, column);
      }
      erase(bottom, 1, columns_);
    } else {
      for (int row = bottom; row > top; --row) {
        for (int column = 1; column <= columns_; ++column) cells_[index(row, column)] = cell(row - 1, column);
      }
      erase(top, 1, columns_);
    }
  }
}

void StrictTerminal::erase(int row, int first_column, int last_column) {
  // Clamping lets callers pass a last column beyond the edge; the row is not checked.
  for (int column = std::max(first_column, 1); column <= std::min(last_column, columns_); ++column) {
    cells_[index(row, column)] = blank();
  }
}

void StrictTerminal::line_feed() {
  // Only the region's bottom row scrolls. Below the region the cursor moves down freely and stops
  // at the last row.
  if (row_ == region_bottom_) {
    scroll(region_top_, region_bottom_, 1);
  } else if (row_ < rows_) {
    ++row_;
  }
  pending_wrap_ = false;
}

void StrictTerminal::reverse_index() {
  if (row_ == region_top_) {
    scroll(region_top_, region_bottom_, -1);
  } else if (row_ > 1) {
    --row_;
  }
  pending_wrap_ = false;
}

void StrictTerminal::put(char32_t glyph) {
  // The held-back wrap happens before writing: with 80 columns, the 80th glyph leaves the cursor
  // in column 80 and the 81st lands in column 1 of the next row.
  if (pending_wrap_ && autowrap_) {
    column_ = 1;
    line_feed();
  }
  VtCell written = pen_;
  written.glyph = glyph;
  cells_[index(row_, column_)] = written;
  if (column_ == columns_ && autowrap_ && wraps_at_once_) {
    column_ = 1;
    line_feed();
  } else if (column_ == columns_) {
    // With autowrap off nothing is pending, so the next glyph overwrites the last column.
    pending_wrap_ = autowrap_;
  } else {
    ++column_;
    pending_wrap_ = false;
  }
}

void StrictTerminal::select_graphic_rendition(const std::vector<int>& parameters) {
  if (parameters.empty()) pen_ = VtCell{};
  for (const int p : parameters) {
    if (p == 0) {
      pen_ = VtCell{};
    } else if (p == 1) {
      pen_.bold = true;
    } else if (p == 5) {
      pen_.blink = true;
    } else if (p == 25) {
      pen_.blink = false;
    } else if (p >= 30 && p <= 37) {
      pen_.foreground = p - 30;
    } else if (p >= 90 && p <= 97) {
      // Bright colours follow the eight normal ones: 91 gives 9.
      pen_.foreground = p - 90 + 8;
    } else if (p == 39) {
      pen_.foreground = -1;
    } else if (p >= 40 && p <= 47) {
      pen_.background = p - 40;
    } else if (p == 49) {
      pen_.background = -1;
    } else {
      fail("SGR " + std::to_string(p));
    }
  }
}

// `body` holds what follows CSI, up to and including the final byte.
void StrictTerminal::control_sequence(std::string_view body) {
  const char final_byte = body.back();
  body.remove_suffix(1);
  std::string prefix;
  std::string intermediates;
  std::vector<int> parameters;
  if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<')) {
    prefix = body[0];
    body.remove_prefix(1);
  }
  // Intermediates are peeled off the end and inserted in front, which keeps their order. "2 q"
  // leaves parameter 2 and the name " q".
  while (!body.empty() && (body.back() == ' ' || body.back() == '$')) {
    intermediates.insert(intermediates.begin(), body.back());
    body.remove_suffix(1);
  }
  if (!body.empty()) {
    std::size_t start = 0;
    // The bound includes size() so that a trailing separator yields one more parameter: "5;" gives
    // 5 and 0.
    while (start <= body.size()) {
      const std::size_t end = std::min(body.find(';', start), body.size());
      const std::string_view part = body.substr(start, end - start);
      if (part.empty()) {
        parameters.push_back(0);
      } else {
        int value = 0;
        for (const char c : part) {
          if (c < '0' || c > '9') {
            fail("CSI " + std::string(body) + final_byte);
            return;
          }
          value = value * 10 + (c - '0');
        }
        parameters.push_back(value);
      }
      start = end + 1;
    }
  }
  // A zero counts as missing, so CSI 0 C moves one column just as CSI C does.
  auto parameter = [&parameters](std::size_t i, int fallback) {
    return i < parameters.size() && parameters[i] != 0 ? parameters[i] : fallback;
  };
  const std::string name = prefix + intermediates + final_byte;
  if (name == "H") {
    move_to(parameter(0, 1), parameter(1, 1));
  } else if (name == "G") {
    move_to(row_, parameter(0, 1));
  } else if (name == "d") {
    move_to(parameter(0, 1), column_);
  } else if (name == "C") {
    move_to(row_, column_ + parameter(0, 1));
  } else if (name == "D") {
    move_to(row_, column_ - parameter(0, 1));
  } else if (name == "A") {
    // A cursor at or below the top margin stops there: with the region starting at row 5, nine up
    // from row 7 ends on row 5. From above the region it can reach row 1.
    move_to(std::max(row_ - parameter(0, 1), row_ >= region_top_ ? region_top_ : 1), column_);
  } else if (name == "B") {
    move_to(std::min(row_ + parameter(0, 1), row_ <= region_bottom_ ? region_bottom_ : rows_), column_);
  } else if (name == "J" && (parameters.empty() || parameters[0] == 0)) {
    erase(row_, column_, columns_);
    for (int row = row_ + 1; row <= rows_; ++row) erase(row, 1, columns_);
  } else if (name == "J" && parameters[0] == 2) {
    for (int row = 1; row <= rows_; ++row) erase(row, 1, columns_);
  } else if (name == "K" && (parameters.empty() || parameters[0] == 0)) {
    erase(row_, column_, columns_);
  } else if (name == "K" && parameters[0] == 1) {
    erase(row_, 1, column_);
  } else if (name == "@") {
    // The cap keeps the blanks within the row: at column 78 of 80, a count of 5 becomes 3 and
    // nothing is left to shift.
    const int count = std::min(parameter(0, 1), columns_ - column_ + 1);
    // Goes right to left so that each cell is read before it is overwritten.
    for (int column = columns_; column >= column_ + count; --column) {
      cells_[index(row_, column)] = cell(row_, column - count);
    }
    erase(row_, column_, column_ + count - 1);
    pending_wrap_ = false;
  } else if (name == "X") {
    erase(row_, column_, column_ + parameter(0, 1) - 1);
  } else if (name == "S") {
    scroll(region_top_, region_bottom_, parameter(0, 1));
  } else if (name == "T") {
    scroll(region_top_, region_bottom_, -parameter(0, 1));
  } else if (name == "r") {
    const int top = parameter(0, 1);
    const int bottom = parameter(1, rows_);
    // A region needs at least two rows; a refused one leaves the margins and the cursor alone.
    if (top >= bottom || bottom > rows_) {
      fail("DECSTBM " + std::to_string(top) + ";" + std::to_string(bottom));
      return;
    }
    region_top_ = top;
    region_bottom_ = bottom;
    move_to(1, 1);
  } else if (name == "m") {
    select_graphic_rendition(parameters);
  } else if (name == "?h" || name == "?l") {
    const bool on = final_byte == 'h';
    for (const int mode : parameters) {
      if (mode == 25) {
        cursor_visible_ = on;
      } else if (mode == 7) {
        autowrap_ = on;
        // Otherwise a wrap held from before would take effect once autowrap came back on.
        if (!on) pending_wrap_ = false;
      } else if (mode != 2026) {
        fail("DEC mode " + std::to_string(mode));
      }
    }
  } else if (name == " q" || name == "?c") {
    // The cursor's style or the Linux console's cursor size: not modelled.
  } else {
    fail("CSI " + name);
  }
}

void StrictTerminal::feed(std::string_view input) {
  // Declared outside the branch because input may point into it for the rest of the call.
  std::string joined;
  if (!partial_.empty()) {
    joined = partial_ + std::string(input);
    partial_.clear();
    input = joined;
  }
  std::size_t i = 0;
  while (i < input.size()) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c == 0x1b) {
      if (i + 1 >= input.size()) break;
      const char next = input[i + 1];
      if (next == '[') {
        std::size_t end = i + 2;
        while (end < input.size() && (static_cast<unsigned char>(input[end]) < 0x40 ||
                                      static_cast<unsigned char>(input[end]) > 0x7e)) {
          ++end;
        }
        if (end >= input.size()) break;
        // The length takes in the final byte, so the body is never empty.
        control_sequence(input.substr(i + 2, end - i - 1));
        i = end + 1;
      } else if (next == ']') {
        const std::size_t end = input.find('\a', i + 2);
        if (end == std::string_view::npos) break;
        const std::string_view body = input.substr(i + 2, end - i - 2);
        if (body.substr(0, 3) != "12;" && body != "112") fail("OSC " + std::string(body));
        i = end + 1;
      } else if (next == '7') {
        // The margins and the modes are not part of what is saved.
        saved_ = Saved{row_, column_, pen_, pending_wrap_};
        i += 2;
      } else if (next == '8') {
        row_ = saved_.row;
        column_ = saved_.column;
        pen_ = saved_.pen;
        pending_wrap_ = saved_.pending_wrap;
        i += 2;
      } else if (next == 'M') {
        reverse_index();
        i += 2;
      } else {
        fail(std::string("ESC ") + next);
        i += 2;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      if (c == '\r') {
        column_ = 1;
        pending_wrap_ = false;
      } else if (c == '\n') {
        line_feed();
      } else if (c == '\b') {
        if (column_ > 1) --column_;
        pending_wrap_ = false;
      } else if (c != '\a') {
        fail("control byte " + std::to_string(c));
      }
      ++i;
      continue;
    }
    // UTF-8.
    int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (i + static_cast<std::size_t>(length) > input.size()) break;
    // The lead byte gives the top bits and each following byte six more: C3 B6 gives 3, then 3 *
    // 64 + 54 = 246, which is ö.
    char32_t glyph = length == 1 ? c : length == 2 ? (c & 0x1f) : length == 3 ? (c & 0x0f) : (c & 0x07);
    for (int k = 1; k < length; ++k) glyph = glyph << 6 | (static_cast<unsigned char>(input[i + k]) & 0x3f);
    put(glyph);
    i += static_cast<std::size_t>(length);
  }
  // Everything before i has already been applied, so only the unfinished tail is kept.
  if (i < input.size()) partial_ = std::string(input.substr(i));
}

}  // namespace testterm
