// A lower bound of the bytes that any VT renderer writing cells must send to
// bring a terminal from one Screen to the next: what the renderer's output
// is measured against.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "console/screen.h"

namespace bench {

// The bound of one frame, by part.
struct FrameBound {
  std::size_t glyphs = 0;   // UTF-8 bytes of every changed non-blank cell
  std::size_t jumps = 0;    // one byte a jump to a changed run, and to the cursor's cell
  std::size_t blanks = 0;   // min(length, 3) a run of cells that became blank
  std::size_t colours = 0;  // 4 bytes a pen the cells need that the terminal does not have
  std::size_t cursor = 0;   // showing or hiding the mark (6), its form (5), its colour (16)
  std::size_t scroll = 0;   // the one scroll of the window the frame takes, if any
  std::size_t clear = 0;    // the first frame's erase of an unknown terminal (3)
  std::size_t bells = 0;    // one byte a bell
  int scrolled_lines = 0;

  std::size_t total() const { return glyphs + jumps + blanks + colours + cursor + scroll + clear + bells; }
};

// Follows a walk's Screens frame by frame, believing the terminal shows the
// previous one. Cells compare as the renderer's do: blanks (space and code 0)
// look alike whatever their foreground and blink. The colours are a set of
// needs (a full pen a non-blank cell, a background a blank), counted whatever
// the order of drawing; one of them is free when the previous frame's needs
// may have left the terminal's pen there. A frame may take one scroll of the
// text window, costing its line feeds or one SU (CSI n S), whichever is
// shorter, and bringing in blanks of any background. The shown mark has the
// colour of the text in its cell, set by OSC 12 when it changes.
class OutputBound {
 public:
  // The bound of the next frame, which shows `screen` and rings the bell
  // `bells` times.
  FrameBound frame(const console::Screen& screen, int bells);

 private:
  // A pen need: a PC attribute for a non-blank cell, or kBackgroundOnly |
  // background << 4 for a blank.
  static constexpr int kBackgroundOnly = 0x100;

  struct Arrangement {
    FrameBound bound;
    std::vector<int> needs;
  };
  // The bound from `before` (cells the terminal shows; a scrolled-in cell is
  // std::nullopt and takes any blank) to `screen`, without scrolling; with
  // `cursor_known`, the cursor stands where the last Screen showed it, else
  // anywhere. An `erase_background` of 0-7 is one more pen the frame needs.
  Arrangement arrange(const std::vector<std::optional<console::Cell>>& before, const console::Screen& screen,
                      bool cursor_known, int erase_background) const;

  std::optional<console::Screen> shown_;
  std::vector<int> last_needs_;  // the pens the terminal may hold after the last frame
  std::optional<console::CursorForm> last_form_;  // the mark's form last shown
  std::optional<int> last_colour_;                 // the mark's colour last shown
};

}  // namespace bench
