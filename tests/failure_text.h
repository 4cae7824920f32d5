// Texts for failure messages of the end-to-end tests: an emulator's rows and
// raw bytes with their escapes spelt out.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "vterm_screen.h"

namespace testterm {

// The emulator's rows, numbered and fenced, and its cursor.
inline std::string dump(const VtScreen& screen) {
  std::string text = "\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d |", row);
    text += number + screen.row_text(row) + "\n";
  }
  text += "cursor at row " + std::to_string(screen.cursor_row()) + ", column " +
          std::to_string(screen.cursor_column()) +
          (screen.cursor_visible() ? ", shown\n" : ", hidden\n");
  return text;
}

// Bytes with ESC, CR, LF and the other control codes spelt out; a line feed
// also breaks the text's line.
inline std::string visible(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte == 0x1b) {
      text += "\\e";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n\n";
    } else if (byte < 0x20) {
      text += "^" + std::string(1, static_cast<char>(byte + 0x40));
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

}  // namespace testterm
