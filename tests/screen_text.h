// Reading a Screen model's rows back as text, for tests.
#pragma once

#include <string>

#include "console/screen.h"

namespace console {

// The codes of `row` from `first_column` to `last_column`, as a string.
inline std::string row_text(const Screen& screen, int row, int first_column, int last_column) {
  std::string text;
  for (int column = first_column; column <= last_column; ++column) {
    text += static_cast<char>(screen.cell(row, column).code);
  }
  return text;
}

// The codes of a whole row.
inline std::string row_text(const Screen& screen, int row) {
  return row_text(screen, row, 1, screen.width);
}

// The codes of a whole row without its trailing blanks.
inline std::string trimmed_row_text(const Screen& screen, int row) {
  std::string text = row_text(screen, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace console
