// Turns "what the terminal shows" and "what it should show" (a Screen) into
// one string of bytes, sending only what differs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"

namespace console {

// How the terminal is told the cursor's form.
enum class CursorStyleDialect : std::uint8_t {
  decscusr,       // CSI Ps SP q: xterm and most terminals
  linux_console,  // CSI ? n c: the Linux console
};

// What the renderer believes the terminal shows: the visible part of the grid
// (the grid stands at the terminal's top left and is clipped to its size),
// the SGR state, the cursor position, visibility and form. Unknown parts are
// flagged so that the next frame sends them in full.
class Renderer {
 public:
  Renderer(int terminal_rows, int terminal_columns);

  // The terminal's size changed, or its content is unknown (start, resize,
  // return from a stop): the next frame redraws everything.
  void resize(int terminal_rows, int terminal_columns);
  void invalidate();
  void set_cursor_dialect(CursorStyleDialect dialect) { dialect_ = dialect; }

  // The bytes that bring the terminal from what it shows to `screen`: cells,
  // colours, blink, and the cursor mark (hidden, or shown on the cell of the
  // screen cursor, column width when that is width + 1, in its form).
  // Afterwards the renderer believes the terminal shows `screen`.
  std::string frame(const Screen& screen);

 private:
  int terminal_rows_;
  int terminal_columns_;
  CursorStyleDialect dialect_ = CursorStyleDialect::decscusr;
  bool valid_ = false;
  std::vector<Cell> shown_;
  // further renderer state is the implementer's
};

}  // namespace console
