#include "terminal/drawing_costs.h"

#include <array>
#include <cstdlib>
#include <optional>

#include "console/palette.h"
#include "terminal/control_sequences.h"

namespace terminal {

namespace {

using console::kPcPalette;
using console::Rgb;
using sequences::background_parameter;
using sequences::cursor_position;
using sequences::foreground_parameter;
using sequences::kBackspace;
using sequences::kCarriageReturn;
using sequences::kLineFeed;
using sequences::select_graphic_rendition;

// PC colour `colour` as the shortest X colour name that OSC 12 takes:
// rgb:r/g/b, one hexadecimal digit a component where its two are the same
// (X scales the digits given to the full range, so rgb:5/f/5 is
// rgb:5555/ffff/5555, as rgb:55/ff/55 is), else two. (#5f5 would not do:
// X does not scale the # forms, and takes #5f5 as #50f050.)
std::string x_colour(int colour) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Rgb rgb = kPcPalette[static_cast<std::size_t>(colour)];
  const std::uint8_t channels[] = {rgb.red, rgb.green, rgb.blue};
  bool doubled = true;
  for (const std::uint8_t channel : channels) doubled = doubled && (channel >> 4) == (channel & 15);
  std::string name = "rgb:";
  for (const std::uint8_t channel : channels) {
    if (name.size() > 4) name += '/';
    name += kHex[channel >> 4];
    if (!doubled) name += kHex[channel & 15];
  }
  return name;
}
// The shortest move along a row from `from_column` (0: not known) to
// `to_column` with what the terminal lists: CR, CUF/CUB (CSI n C / D),
// backspaces, CHA (CSI n G); none when it lists none that gets there.
std::optional<std::string> horizontal_motion(int from_column, int to_column, const DrawingCapabilities& can) {
  if (from_column == to_column) return std::string();
  if (to_column == 1) return std::string(1, kCarriageReturn);
  std::optional<std::string> best;
  auto consider = [&best](std::string candidate) {
    if (!best || candidate.size() < best->size()) best = std::move(candidate);
  };
  if (can.column_moves) consider(sequences::cursor_to_column(to_column));
  if (can.forward_moves) consider(std::string(1, kCarriageReturn).append(sequences::cursor_forward(to_column - 1)));
  if (from_column > 0) {
    const int delta = to_column - from_column;
    if (delta > 0 && can.forward_moves) consider(sequences::cursor_forward(delta));
    if (delta < 0 && can.backward_moves) consider(sequences::cursor_backward(-delta));
    if (delta < 0 && can.backspace) consider(std::string(static_cast<std::size_t>(-delta), kBackspace));
  }
  return best;
}

// DrawingCosts::motion for these capabilities.
std::string shortest_motion(int from_row, int from_column, int to_row, int to_column, const DrawingCapabilities& can) {
  if (from_row == to_row && from_column == to_column && from_row > 0 && from_column > 0) return {};
  if (from_row > 0 && from_column == 0 && to_row == from_row) {
    std::string along(1, kCarriageReturn);
    if (to_column == 1) return along;
    along += can.forward_moves ? sequences::cursor_forward(to_column - 1) : cursor_position(to_row, to_column);
    return along;
  }
  std::string best = cursor_position(to_row, to_column);
  if (from_row == 0) return best;
  struct Vertical {
    std::string bytes;
    int column;
  };
  std::array<Vertical, 4> verticals;
  std::size_t count = 0;
  const int delta = to_row - from_row;
  if (delta == 0) {
    verticals[count++] = {std::string(), from_column};
  } else {
    if (delta > 0 ? can.down_moves : can.up_moves) {
      verticals[count++] = {delta > 0 ? sequences::cursor_down_rows(delta) : sequences::cursor_up_rows(-delta),
                            from_column};
    }
    if (can.row_moves) verticals[count++] = {sequences::cursor_to_row(to_row), from_column};
    // CR and LFs: shorter than CUP for up to 3 rows, a tie at 4.
    if (delta > 0 && delta <= 3 && can.line_feed) {
      verticals[count++] = {std::string(1, kCarriageReturn) + std::string(static_cast<std::size_t>(delta), kLineFeed), 1};
    }
    if (delta == -1 && can.reverse_index) verticals[count++] = {std::string(sequences::kReverseIndex), from_column};
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::string> along = horizontal_motion(verticals[i].column, to_column, can);
    if (!along) continue;
    std::string candidate = verticals[i].bytes + *along;
    if (candidate.size() < best.size()) best = std::move(candidate);
  }
  return best;
}

// The SGR sequence that turns pen `from` into `want` and the pen it leaves;
// with `background_only` only the background must match (a blank shows no
// foreground and no blink). The shorter of the changes alone and SGR 0 with
// everything after it; empty when nothing needs to change. Blink ends only
// by SGR 0: no terminal's description lists SGR 25. With `bright_by_bold`
// (a terminal of 8 colours) a bright foreground is SGR 1 and its dark
// colour, so bold is on exactly while the foreground is bright, and ends by
// SGR 0 too.
std::pair<std::string, Pen> sgr_change(const Pen& from, const Pen& want, bool background_only,
                                       bool bright_by_bold) {
  std::string changes;
  Pen changed = from;
  auto add = [](std::string& list, std::string_view parameter) {
    if (!list.empty()) list += ';';
    list += parameter;
  };
  auto bold = [bright_by_bold](const Pen& pen) { return bright_by_bold && pen.foreground >= 8; };
  auto colour_parameter = [bright_by_bold](int colour) {
    return foreground_parameter(bright_by_bold && colour >= 8 ? colour - 8 : colour);
  };
  const bool foreground_matters = !background_only;
  const bool must_reset =
      foreground_matters && ((from.blink && !want.blink) || (bold(from) && !bold(want)));
  if (foreground_matters && want.blink && !from.blink) {
    add(changes, sequences::kBlinkOn);
    changed.blink = true;
  }
  if (foreground_matters && bold(want) && !bold(from)) add(changes, sequences::kBold);
  if (foreground_matters && want.foreground != from.foreground) {
    if (colour_parameter(want.foreground) != colour_parameter(from.foreground)) {
      add(changes, colour_parameter(want.foreground));
    }
    changed.foreground = want.foreground;
  }
  if (want.background != from.background) {
    add(changes, background_parameter(want.background));
    changed.background = want.background;
  }
  if (changes.empty() && !must_reset) return {std::string(), from};

  // SGR 0 is the empty first parameter.
  std::string reset;
  Pen after_reset;
  if (foreground_matters && want.foreground >= 0) {
    if (bold(want)) reset.append(";").append(sequences::kBold);
    reset.append(";").append(colour_parameter(want.foreground));
    after_reset.foreground = want.foreground;
  }
  if (want.background >= 0) {
    reset.append(";").append(background_parameter(want.background));
    after_reset.background = want.background;
  }
  if (foreground_matters && want.blink) {
    reset.append(";").append(sequences::kBlinkOn);
    after_reset.blink = true;
  }
  if (must_reset || reset.size() < changes.size()) return {select_graphic_rendition(reset), after_reset};
  return {select_graphic_rendition(changes), changed};
}

}  // namespace

std::string DrawingCosts::motion(int from_row, int from_column, int to_row, int to_column) const {
  return shortest_motion(from_row, from_column, to_row, to_column, can());
}

std::pair<std::string, Pen> DrawingCosts::pen_change(const Pen& from, const Pen& want, bool background_only) const {
  return sgr_change(from, want, background_only, bright_by_bold());
}

std::string DrawingCosts::cursor_form(console::CursorForm form) const {
  const bool insert = form == console::CursorForm::insert;
  if (capabilities_.cursor_shape == CursorShapeControl::none) return {};
  if (capabilities_.cursor_shape == CursorShapeControl::linux_console) {
    // The Linux console's cursor sizes: 2 underline, 4 lower half.
    return sequences::linux_cursor_size(insert ? 4 : 2);
  }
  // DECSCUSR styles: 3 blinking underline, 1 blinking block, 2 steady block.
  if (!capabilities_.underline_cursor_shows) return sequences::cursor_style(insert ? 1 : 2);
  return sequences::cursor_style(insert ? 1 : 3);
}

std::string DrawingCosts::cursor_colour(int colour) { return sequences::set_cursor_color(x_colour(colour)); }

const GlyphEncoder& DrawingCosts::utf8_glyphs() {
  static const GlyphEncoder utf8;
  return utf8;
}

}  // namespace terminal
