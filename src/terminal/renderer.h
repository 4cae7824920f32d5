// Turns "what the terminal shows" and "what it should show" (a Screen) into
// one string of bytes, sending only what differs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "terminal/character_set.h"
#include "terminal/drawing_costs.h"

namespace terminal {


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
  void set_capabilities(const TerminalCapabilities& capabilities) { capabilities_ = capabilities; }
  const TerminalCapabilities& capabilities() const { return capabilities_; }
  // The bytes each glyph is sent as (UTF-8 by default).
  void set_glyphs(const GlyphEncoder& glyphs) { glyphs_ = glyphs; }
  // Wraps each frame that could be seen half drawn (a large one, or one whose
  // cursor jumps far) in CSI ? 2026 h ... CSI ? 2026 l, so that the terminal
  // shows it at once, instead of hiding the cursor while it draws. Off by
  // default.
  void set_synchronized_output(bool on) { synchronized_output_ = on; }

  // The bytes that bring the terminal from what it shows to `screen`: cells,
  // colours, blink, and the cursor mark (hidden, or shown on the cell of the
  // screen cursor, column width when that is width + 1, in its form).
  // Afterwards the renderer believes the terminal shows `screen`.
  std::string frame(const console::Screen& screen);
  // As frame(), but with no mark drawn where the renderer draws it itself
  // (TerminalCapabilities::drawn_mark): the game's last frame, which leaves
  // the terminal's own cursor to the end.
  std::string last_frame(const console::Screen& screen);

  // The terminal's pen (drawing_costs.h).
  using Pen = terminal::Pen;

  // A cell as code | attribute << 8.
  using PackedCell = std::uint16_t;

  // Everything the renderer believes of the terminal. `cells` covers the
  // visible part of the grid, rows then columns; a cell is how it looks
  // (packed, a blank as a space: foreground and blink of a blank are not
  // kept), or kUnknownCell for one that matches no Screen cell (the
  // terminal's default blank, or not known). A cursor row or column of 0 is
  // not known.
  struct Shown {
    // A blank looks like a space, so no look has code 0 and none is 0.
    static constexpr PackedCell kUnknownCell = 0;
    int rows = 0;
    int columns = 0;
    std::vector<PackedCell> cells;
    Pen pen;
    int cursor_row = 0;
    int cursor_column = 0;
    std::optional<bool> cursor_visible;
    std::optional<console::CursorForm> cursor_form;
    std::optional<int> cursor_color;  // the PC colour OSC 12 last gave the cursor
  };

 private:
  // frame() for a Screen whose mark, if the renderer draws it, is drawn in.
  std::string draw(const console::Screen& screen);
  // `screen` with its mark drawn into its cells and its cursor hidden.
  const console::Screen& with_drawn_mark(const console::Screen& screen);

  int terminal_rows_;
  int terminal_columns_;
  TerminalCapabilities capabilities_;
  GlyphEncoder glyphs_;
  bool synchronized_output_ = false;
  bool valid_ = false;
  // The Screen size the shown cells belong to; another size redraws all.
  int grid_rows_ = 0;
  int grid_columns_ = 0;
  Shown shown_;
  // Which rows of this frame's Screen already show what they want
  // (nonzero), found once a frame so that no way of drawing it compares them.
  std::vector<std::uint8_t> unchanged_rows_;
  // The cell buffer of the draft that tries each way of drawing a frame,
  // kept between frames so that drawing allocates no grid after the first.
  // (The drafts' bytes are not kept: a thousand waiting games would each keep
  // a screen's worth of them, 8 KiB a game in bench_crowd.)
  std::vector<PackedCell> spare_cells_;
  // The Screen with the mark drawn in, made only where the mark is drawn.
  std::optional<console::Screen> marked_;
};

}  // namespace terminal
