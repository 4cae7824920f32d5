// The cost model of drawing: what each way of drawing costs on one terminal,
// among the sequences the terminal lists (terminal/control_sequences.h):
// the shortest move between two cells, the shortest change of the pen, a
// cursor's form and colour, a glyph's bytes. It keeps nothing of a frame;
// the renderer's planner (renderer.cpp) asks it which way is cheaper.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console/screen.h"
#include "terminal/character_set.h"
#include "terminal/terminal_facts.h"

namespace terminal {

// How the terminal is told the cursor's form.
enum class CursorShapeControl : std::uint8_t {
  decscusr,       // CSI Ps SP q: xterm and most terminals
  linux_console,  // CSI ? n c: the Linux console's cursor size
  none,           // neither: the terminal keeps its own form
};

// What the terminal understands beyond the common VT core, as far as the
// renderer uses it.
struct TerminalCapabilities {
  CursorShapeControl cursor_shape = CursorShapeControl::decscusr;
  // bce: erasing and scrolling fill cells in the current background. Without
  // it they fill in the terminal's default background, so black cells are
  // written as blanks in SGR 40.
  bool background_color_erase = true;
  // OSC 12 sets the cursor's colour: the shown mark takes the colour of the
  // text in its cell.
  bool cursor_color = true;
  // An underline cursor shows on the game's black cells: OSC 12 colours it,
  // or the terminal's default foreground, in which a terminal draws it
  // otherwise, is light. Without it both cursor forms are blocks, which
  // terminals draw in the cell's colours reversed: the overwrite form
  // steady, the insert form blinking.
  bool underline_cursor_shows = true;
  // The renderer draws the cursor's mark itself, a block in the colours of
  // the text, and shows the terminal's cursor only over it in insert mode:
  // on a light theme (a dark default foreground) whose cursor colour cannot
  // be set, since the terminal's own cursor may then be as dark as the
  // game's black cells.
  bool drawn_mark = false;
  // The drawing sequences the terminal's description lists: the renderer
  // sends no other (CUP, CR and the SGR colours it takes from every
  // terminal it draws on).
  DrawingCapabilities drawing;

  friend bool operator==(const TerminalCapabilities&, const TerminalCapabilities&) = default;
};

// xterm and its kin: DECSCUSR, bce, OSC 12 and every drawing sequence.
constexpr TerminalCapabilities kXtermCapabilities{};
// The Linux console: its own cursor sizes, no SU, bce, no OSC 12.
constexpr TerminalCapabilities kLinuxConsoleCapabilities{
    .cursor_shape = CursorShapeControl::linux_console,
    .background_color_erase = true,
    .cursor_color = false,
    .underline_cursor_shows = true,
    .drawing = [] {
      DrawingCapabilities drawing;
      drawing.scroll_up = false;
      return drawing;
    }()};

// The terminal's pen as far as the renderer uses it: ANSI colour indexes
// (foreground 0-15, background 0-7; -1 the terminal's default) and blink.
struct Pen {
  int foreground = -1;
  int background = -1;
  bool blink = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// PC colour bits (0 blue, 1 green, 2 red, 3 bright) to the ANSI order (0 red,
// 1 green, 2 blue, 3 bright): bits 0 and 2 swap. The mapping is its own inverse.
constexpr int swap_red_blue(int colour) { return (colour & 0b1010) | ((colour & 1) << 2) | ((colour >> 2) & 1); }

// The PC background (0-7) of a cell's attribute.
constexpr int background_of(std::uint8_t attribute) { return (attribute >> 4) & 7; }

// The pen that shows a cell of this attribute where every colour and blink
// can be shown.
constexpr Pen pen_for(std::uint8_t attribute) {
  return Pen{swap_red_blue(attribute & 15), swap_red_blue(background_of(attribute)), (attribute & 0x80) != 0};
}

// What each way of drawing costs on a terminal of these capabilities.
class DrawingCosts {
 public:
  // `glyphs`, which must outlive the model: the bytes each glyph is sent
  // as (UTF-8 when not given).
  explicit DrawingCosts(const TerminalCapabilities& capabilities, const GlyphEncoder* glyphs = nullptr)
      : capabilities_(capabilities), glyphs_(glyphs != nullptr ? glyphs : &utf8_glyphs()) {}

  const TerminalCapabilities& capabilities() const { return capabilities_; }
  const DrawingCapabilities& can() const { return capabilities_.drawing; }

  // The shortest bytes the terminal lists that move the cursor from
  // (from_row, from_column) to (to_row, to_column) (CUP at the least); 0 in a
  // from-coordinate means not known. Moves down by line feeds only towards
  // rows that exist, so a line feed never hits the bottom row; they follow a
  // CR, so the column is 1 whether or not the terminal adds a CR to each LF.
  // Moves up by RI only from below row 1, so it never scrolls. A known row
  // with an unknown column is a cursor that may wait for a wrap at the row's
  // last column: a move along that row begins with a CR, since terminals
  // differ in whether a move that ends on the cell it left (libvterm) keeps
  // the wait or ends it (xterm).
  std::string motion(int from_row, int from_column, int to_row, int to_column) const;

  // The SGR sequence that turns pen `from` into `want`, and the pen it
  // leaves; with `background_only` only the background must match (a blank
  // shows no foreground and no blink). Empty when nothing needs to change.
  std::pair<std::string, Pen> pen_change(const Pen& from, const Pen& want, bool background_only) const;

  // The pen for a cell of this attribute as the terminal can show it: no
  // colours where it lists none, no blink where it lists none.
  Pen pen_of(std::uint8_t attribute) const {
    Pen pen = can().colors ? pen_for(attribute) : Pen{-1, -1, (attribute & 0x80) != 0};
    pen.blink = pen.blink && can().blink;
    return pen;
  }

  // The bytes that give the cursor its form (not hidden).
  std::string cursor_form(console::CursorForm form) const;

  // The bytes that give the cursor PC colour `colour` (OSC 12).
  static std::string cursor_colour(int colour);

  // The bytes of a cell code's glyph: the one place where a glyph becomes
  // output bytes. In a single-byte set a line-drawing glyph may be its
  // byte between the entry's smacs and rmacs, so a glyph costs what these
  // bytes are, not one cell's byte.
  std::string_view glyph(std::uint8_t code) const { return glyphs_->bytes(code); }

 private:
  // Whether bright foregrounds are bold dark ones: a terminal of colours
  // that lists bold but no SGR 90-97.
  bool bright_by_bold() const { return can().colors && !can().bright_colors && can().bold; }

  // The glyphs in UTF-8, for a model given no encoder.
  static const GlyphEncoder& utf8_glyphs();

  TerminalCapabilities capabilities_;
  const GlyphEncoder* glyphs_;
};

}  // namespace terminal
