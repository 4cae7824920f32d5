// Fuzzes the renderer with screens built from the input by the Screen's own
// operations (put_char, put_run, print_line, new_line, scroll_window,
// clear_screen, set_color, a background, the key bar, the cursor form,
// cursor moves), drawn frame after frame into a libvterm terminal of any of
// a set of sizes, with invalidations, terminal resizes, both terminal kinds (xterm, the Linux console),
// with or without bce (then the emulator erases in the default background),
// the drawing sequences of xterm or of sparser terminfo entries,
// synchronized output and autowrap on or off as the console leaves it.
//
// Each frame is read by two emulators that read the points where terminals
// differ (a pending wrap across DECSC/DECRC or a move onto its own cell)
// each its own way: libvterm and the tests' strict reader, which also fails
// on any sequence it does not know.
//
// Checked after every frame: each emulator shows exactly the screen (every
// visible cell's glyph and background, for a non-blank glyph also its
// foreground and blink; nothing bold), the terminal's own blank outside the
// grid, the cursor hidden when the screen hides it or it lies off the
// terminal, else shown on its cell (column width for width + 1) in its form;
// the frame holds no C0 control but ESC, BS, CR and LF; and a frame of a
// screen unchanged since the last frame is empty.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "console/cp437.h"
#include "terminal/renderer.h"
#include "console/screen.h"
#include "fuzz_input.h"
#include "strict_terminal.h"
#include "vterm_screen.h"

namespace {

using console::CursorForm;
using terminal::TerminalCapabilities;
using terminal::Renderer;
using console::Screen;
using fuzz::fail;
using testterm::VtCursorShape;
using testterm::StrictTerminal;
using testterm::VtScreen;

using testterm::kAnsiOfPc;

struct Size {
  int rows;
  int columns;
};

// What terminals' descriptions list besides xterm's all: Emacs's
// eterm-color, an ANSI terminal without a scroll region or DECSC that wraps
// as soon as the last column fills (am without xenl or rmam), vt100's
// no colours and no ECH, an entry without hpa, vpa, ech, el and indn, and
// one with CUP alone.
const std::array<terminal::DrawingCapabilities, 5> kDrawings = [] {
  std::array<terminal::DrawingCapabilities, 5> drawings{};
  auto& eterm = drawings[0];
  eterm.column_moves = eterm.row_moves = eterm.erase_characters = eterm.scroll_up = false;
  eterm.erase_display = eterm.blink = eterm.hide_cursor = eterm.bright_colors = false;
  auto& ansi = drawings[1];
  ansi.scroll_region = ansi.reverse_index = ansi.save_restore = ansi.backspace = ansi.erase_display = false;
  ansi.hide_cursor = ansi.bright_colors = false;
  ansi.autowrap_mode = ansi.wraps_late = false;
  auto& vt100 = drawings[2];
  vt100.colors = vt100.bold = vt100.bright_colors = vt100.erase_characters = vt100.column_moves = false;
  vt100.row_moves = vt100.scroll_up = vt100.hide_cursor = vt100.erase_display = false;
  auto& sparse = drawings[3];
  sparse.column_moves = sparse.row_moves = sparse.erase_characters = sparse.erase_line = false;
  sparse.scroll_up = sparse.erase_display = sparse.bright_colors = false;
  auto& cup = drawings[4];
  cup.column_moves = cup.row_moves = cup.forward_moves = cup.backward_moves = cup.up_moves = false;
  cup.down_moves = cup.backspace = cup.line_feed = cup.reverse_index = cup.save_restore = false;
  cup.erase_characters = cup.erase_line = cup.erase_below = cup.erase_display = cup.scroll_region = false;
  cup.scroll_up = false;
  return drawings;
}();

// Terminal sizes: the grid's own, larger, smaller, narrower, tiny.
constexpr std::array<Size, 12> kTerminalSizes = {{{25, 80}, {30, 100}, {20, 60}, {25, 40},
                                                  {24, 80}, {25, 81}, {26, 79}, {50, 80},
                                                  {43, 132}, {5, 10}, {1, 1}, {25, 79}}};
// Screen sizes: 80 or 40 columns, 25, 43 or 50 rows.
constexpr std::array<Size, 4> kScreenSizes = {{{25, 80}, {25, 40}, {43, 80}, {50, 80}}};

// A message part naming the frame.
std::string where(int frame, const char* what) {
  return std::string(what) + " (frame " + std::to_string(frame) + ")";
}

// Fails unless the emulator shows exactly the screen, as the renderer's
// tests judge it; `reader` names it in the message.
template <typename Reader>
void check_shows(const Reader& vt, const Screen& screen, const terminal::DrawingCapabilities& can, bool check_shape,
                 int frame, const char* reader) {
  // As the terminal can show it: without colours where it lists none, a
  // bright foreground as bold where it lists only 8, without blink where it
  // lists none.
  const bool bright_by_bold = can.colors && !can.bright_colors && can.bold;
  for (int row = 1; row <= vt.rows(); ++row) {
    for (int column = 1; column <= vt.columns(); ++column) {
      const testterm::VtCell got = vt.cell(row, column);
      auto broken = [&](const char* what) {
        fail(std::string(reader) + ": " + where(frame, what) + " at row " + std::to_string(row) + ", column " +
             std::to_string(column) + ": glyph " + std::to_string(static_cast<unsigned>(got.glyph)) +
             " (code point) fg " + std::to_string(got.foreground) + " bg " +
             std::to_string(got.background) + " blink " + std::to_string(got.blink) + ", wanted code " +
             std::to_string(row <= screen.height && column <= screen.width ? screen.cell(row, column).code : 32) +
             " attribute " +
             std::to_string(row <= screen.height && column <= screen.width ? screen.cell(row, column).attribute : 0));
      };
      // A terminal that wraps as soon as the last column fills keeps its
      // bottom-right cell where it cannot insert one before it.
      if (!can.wraps_late && row == vt.rows() && column == vt.columns() &&
          (column < 2 || !can.insert_characters)) {
        continue;
      }
      if (row > screen.height || column > screen.width) {
        if (got.bold) broken("bold");
        if (got.glyph != U' ' || got.foreground != -1 || got.background != -1) {
          broken("outside the grid, not the terminal's blank");
        }
        continue;
      }
      const console::Cell want = screen.cell(row, column);
      const char32_t glyph = console::cp437_glyph(want.code);
      if (got.glyph != glyph) broken("glyph");
      if (got.background != (can.colors ? kAnsiOfPc[(want.attribute >> 4) & 7] : -1)) broken("background");
      if (glyph == U' ') continue;
      int foreground = can.colors ? kAnsiOfPc[want.attribute & 15] : -1;
      const bool bold = bright_by_bold && foreground >= 8;
      if (bold) foreground -= 8;
      if (got.bold != bold) broken("bold");
      if (got.foreground != foreground) broken("foreground");
      if (got.blink != (can.blink && (want.attribute & 0x80) != 0)) broken("blink");
    }
  }
  const int row = screen.cursor_row;
  const int column = std::min(screen.cursor_column, screen.width);
  const bool visible =
      screen.cursor_form != CursorForm::hidden && row <= vt.rows() && column <= vt.columns();
  if (can.hide_cursor && vt.cursor_visible() != visible) fail(std::string(reader) + ": " + where(frame, "cursor visibility"));
  if (!visible) return;
  if (vt.cursor_row() != row || vt.cursor_column() != column) {
    fail(std::string(reader) + ": " + where(frame, "cursor position") + ": at " + std::to_string(vt.cursor_row()) + "," +
         std::to_string(vt.cursor_column()) + ", wanted " + std::to_string(row) + "," +
         std::to_string(column));
  }
  if constexpr (std::is_same_v<Reader, VtScreen>) {
    if (check_shape) {
      const VtCursorShape shape =
          screen.cursor_form == CursorForm::normal ? VtCursorShape::underline : VtCursorShape::block;
      if (vt.cursor_shape() != shape || !vt.cursor_blink()) fail(where(frame, "cursor shape"));
    }
  } else {
    (void)check_shape;
    if (!vt.error().empty()) fail(where(frame, "a sequence the strict reader does not know") + ": " + vt.error());
  }
}

// Whether the bytes hold a C0 control other than ESC, BS, CR and LF, or DEL;
// the BEL that ends an OSC (the cursor's colour) is part of it, and an OSC
// left without its BEL is a fault.
bool has_stray_control(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 2, "\x1b]") == 0) {
      const std::size_t end = bytes.find('\a', i + 2);
      if (end == std::string_view::npos) return true;
      if (has_stray_control(bytes.substr(i + 2, end - i - 2))) return true;
      i = end;
      continue;
    }
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c < 0x20 && c != 0x1B && c != '\b' && c != '\r' && c != '\n') || c == 0x7F) return true;
  }
  return false;
}

// Text for print_line: bytes as they stand, or one code repeated.
std::string text_from(fuzz::FuzzInput& input) {
  const int length = input.byte();
  if (length & 0x80) return std::string(static_cast<std::size_t>(length & 0x7F), static_cast<char>(input.byte()));
  return std::string(input.bytes(static_cast<std::size_t>(length)));
}

// What a terminal showed before the program: coloured text at places, by SGR
// and CUP only, so that no mode of the terminal changes.
void scribble(VtScreen& vt, StrictTerminal& strict, fuzz::FuzzInput& input) {
  for (int n = input.in_range(0, 4); n > 0; --n) {
    const std::string bytes = ("\x1b[" + std::to_string(input.in_range(1, 60)) + ";" + std::to_string(input.in_range(1, 140)) +
            "H\x1b[" + std::to_string(40 + input.in_range(0, 7)) + ";" +
            std::to_string(30 + input.in_range(0, 7)) + "m" + std::string(input.in_range(0, 30), '#') +
            "\x1b[m");
    vt.feed(bytes);
    strict.feed(bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const int setup = input.byte();
  Size terminal_size = kTerminalSizes[input.byte() % kTerminalSizes.size()];
  const Size screen_size = kScreenSizes[setup & 3];
  TerminalCapabilities capabilities =
      (setup & 4) ? terminal::kLinuxConsoleCapabilities : terminal::kXtermCapabilities;
  capabilities.background_color_erase = (setup & 64) == 0;
  if (setup & 128) capabilities.drawing = kDrawings[input.byte() % kDrawings.size()];

  VtScreen vt(terminal_size.rows, terminal_size.columns,
              capabilities.background_color_erase ? testterm::VtErase::background_color
                                                  : testterm::VtErase::default_color);
  StrictTerminal strict(terminal_size.rows, terminal_size.columns,
                        capabilities.background_color_erase ? testterm::VtErase::background_color
                                                            : testterm::VtErase::default_color,
                        !capabilities.drawing.wraps_late);
  if ((setup & 8) && capabilities.drawing.autowrap_mode) {
    // DECRST 7: autowrap off, as the console runs where the entry lists how
    vt.feed("\x1b[?7l");
    strict.feed("\x1b[?7l");
  }
  if (setup & 16) scribble(vt, strict, input);
  Renderer renderer(terminal_size.rows, terminal_size.columns);
  renderer.set_capabilities(capabilities);
  renderer.set_synchronized_output((setup & 32) != 0);
  // The Linux console's cursor sizes are no shapes that libvterm knows.
  const bool check_shape = capabilities.cursor_shape == terminal::CursorShapeControl::decscusr;

  Screen screen(screen_size.rows, screen_size.columns);
  int frame = 0;
  bool changed = true;  // the screen or the terminal changed since the last frame
  auto draw = [&]() {
    ++frame;
    const std::string bytes = renderer.frame(screen);
    if (has_stray_control(bytes)) fail(where(frame, "a stray control byte in the frame"));
    if (!changed && !bytes.empty()) {
      fail(where(frame, "an unchanged screen gave a non-empty frame") + ": " + fuzz::escaped(bytes));
    }
    vt.feed(bytes);
    strict.feed(bytes);
    check_shows(vt, screen, capabilities.drawing, check_shape, frame, "libvterm");
    check_shows(strict, screen, capabilities.drawing, false, frame, "strict reader");
    changed = false;
  };

  while (!input.empty()) {
    const int op = input.byte();
    if (op % 16 == 0) {
      draw();
      continue;
    }
    changed = true;
    switch (op % 16) {
      case 1:
      case 2:
        screen.put_char(input.byte());
        break;
      case 3:
        screen.print_line(text_from(input));
        break;
      case 4: {
        const std::string text = text_from(input);
        const int room = screen.cursor_column > screen.width ? screen.width
                                                               : screen.width - screen.cursor_column + 1;
        screen.put_run(std::string_view(text).substr(0, static_cast<std::size_t>(room)));
        break;
      }
      case 5:
        screen.new_line();
        break;
      case 6:
        screen.scroll_window();
        break;
      case 7:
        screen.clear_screen();
        break;
      case 8:
        screen.set_color(input.byte() % 32);
        break;
      case 9:
        screen.background = input.in_range(0, 7);
        screen.set_color(screen.foreground);
        break;
      case 10:
        screen.toggle_key_bar();
        break;
      case 11:
        screen.set_cursor_form(static_cast<CursorForm>(input.in_range(0, 2)));
        break;
      case 12:
        screen.cursor_row = input.in_range(1, screen.height);
        screen.cursor_column = input.in_range(1, screen.width + 1);
        break;
      case 13:
        renderer.invalidate();
        break;
      case 14:
        terminal_size = kTerminalSizes[input.byte() % kTerminalSizes.size()];
        vt.resize(terminal_size.rows, terminal_size.columns);
        strict.resize(terminal_size.rows, terminal_size.columns);
        renderer.resize(terminal_size.rows, terminal_size.columns);
        break;
      default:
        screen.remove_key_bar();
        break;
    }
  }
  draw();
  draw();  // nothing changed: an empty frame
  return 0;
}
