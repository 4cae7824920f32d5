// Random edits of a Screen as the game makes them, for the renderer's tests:
// lines, characters, colours, clears, the key bar, cursor forms and places,
// scrolls.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "console/screen.h"

namespace testterm {

// Makes one to six random edits of `screen`, drawing every choice from
// `random`: the same seed gives the same edits.
inline void random_edits(console::Screen& screen, std::mt19937& random) {
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // Mostly printable ASCII; never CR, which a line would end at.
  auto code = [&]() {
    const int c = pick(0, 9) < 6 ? pick(32, 126) : pick(1, 255);
    return static_cast<std::uint8_t>(c == 13 ? 14 : c);
  };
  for (int n = pick(1, 6); n > 0; --n) {
    switch (pick(0, 11)) {
      case 0:
      case 1:
      case 2: {
        std::string text(static_cast<std::size_t>(pick(0, screen.width + 20)), ' ');
        for (char& c : text) c = static_cast<char>(pick(0, 3) == 0 ? ' ' : code());
        screen.print_line(text);
        break;
      }
      case 3:
      case 4: screen.put_char(code()); break;
      case 5: screen.set_color(pick(0, 31)); break;
      case 6:
        if (pick(0, 4) == 0) screen.clear_screen();
        break;
      case 7:
        if (pick(0, 4) == 0) screen.toggle_key_bar();
        break;
      case 8: screen.set_cursor_form(static_cast<console::CursorForm>(pick(0, 2))); break;
      case 9:
        screen.cursor_row = pick(screen.window_top, screen.window_bottom);
        screen.cursor_column = pick(1, screen.width + 1);
        break;
      case 10: screen.background = pick(0, 9) == 0 ? pick(0, 7) : 0; break;
      default:
        for (int k = pick(1, 3); k > 0; --k) screen.scroll_window();
        break;
    }
  }
}

}  // namespace testterm
