// The renderer, judged by what its bytes make a real terminal emulator show.
#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>

#include "console/cp437.h"
#include "console/screen.h"
#include "screen_edits.h"
#include "strict_terminal.h"
#include "vterm_screen.h"

namespace {

using console::CursorForm;
using terminal::CursorShapeControl;
using terminal::TerminalCapabilities;
using terminal::kLinuxConsoleCapabilities;
using terminal::kXtermCapabilities;
using terminal::Renderer;
using console::Screen;
using testterm::VtCursorShape;
using testterm::VtErase;
using testterm::StrictTerminal;
using testterm::VtScreen;

using testterm::kAnsiOfPc;

// GNU screen as it comes: DECSCUSR and SU, but no bce.
constexpr TerminalCapabilities kScreenCapabilities = [] {
  TerminalCapabilities capabilities;
  capabilities.background_color_erase = false;
  return capabilities;
}();

// The standard PC palette as OSC 12 gives it, by PC colour.
const std::array<std::string, 16> kPcCursorColours = {
    "rgb:00/00/00", "rgb:00/00/aa", "rgb:00/aa/00", "rgb:00/aa/aa", "rgb:aa/00/00", "rgb:aa/00/aa",
    "rgb:aa/55/00", "rgb:aa/aa/aa", "rgb:55/55/55", "rgb:55/55/ff", "rgb:55/ff/55", "rgb:55/ff/ff",
    "rgb:ff/55/55", "rgb:ff/55/ff", "rgb:ff/ff/55", "rgb:ff/ff/ff"};

// A renderer and the emulator its frames go to; the emulator erases as the
// capabilities say.
struct Terminal {
  Terminal(int rows, int columns, const TerminalCapabilities& capabilities = kXtermCapabilities)
      : vt(rows, columns,
           capabilities.background_color_erase ? VtErase::background_color : VtErase::default_color),
        strict(rows, columns,
               capabilities.background_color_erase ? VtErase::background_color : VtErase::default_color),
        renderer(rows, columns) {
    renderer.set_capabilities(capabilities);
  }

  // Sends one frame to both readers and returns its bytes.
  std::string draw(const Screen& screen) {
    std::string bytes = renderer.frame(screen);
    vt.feed(bytes);
    strict.feed(bytes);
    return bytes;
  }

  VtScreen vt;
  // The second reading of the same bytes, xterm's where terminals differ;
  // judged where a test asks for it, since some tests feed vt alone.
  StrictTerminal strict;
  Renderer renderer;
};

// Whether the emulator shows exactly the screen: every visible grid cell
// (glyph, background; for a non-blank glyph also foreground and blink), the
// terminal's own blank outside the grid, and the cursor.
template <typename Reader>
::testing::AssertionResult shows(const Reader& vt, const Screen& screen, bool check_shape = true) {
  for (int row = 1; row <= vt.rows(); ++row) {
    for (int column = 1; column <= vt.columns(); ++column) {
      const testterm::VtCell got = vt.cell(row, column);
      auto fail = [&](const std::string& what) {
        return ::testing::AssertionFailure()
               << what << " at row " << row << ", column " << column << ": glyph U+" << std::hex
               << static_cast<unsigned>(got.glyph) << std::dec << " fg " << got.foreground << " bg "
               << got.background << " blink " << got.blink;
      };
      if (got.bold) return fail("bold");
      if (row > screen.height || column > screen.width) {
        if (got.glyph != U' ' || got.foreground != -1 || got.background != -1) {
          return fail("outside the grid, not the terminal's blank");
        }
        continue;
      }
      const console::Cell want = screen.cell(row, column);
      const char32_t glyph = console::cp437_glyph(want.code);
      if (got.glyph != glyph) return fail("glyph");
      if (got.background != kAnsiOfPc[(want.attribute >> 4) & 7]) return fail("background");
      if (glyph == U' ') continue;
      if (got.foreground != kAnsiOfPc[want.attribute & 15]) return fail("foreground");
      if (got.blink != ((want.attribute & 0x80) != 0)) return fail("blink");
    }
  }
  const int row = screen.cursor_row;
  const int column = std::min(screen.cursor_column, screen.width);
  const bool visible = screen.cursor_form != CursorForm::hidden && row <= vt.rows() &&
                       column <= vt.columns();
  if (vt.cursor_visible() != visible) {
    return ::testing::AssertionFailure() << "cursor visible " << vt.cursor_visible();
  }
  if (!visible) return ::testing::AssertionSuccess();
  if (vt.cursor_row() != row || vt.cursor_column() != column) {
    return ::testing::AssertionFailure() << "cursor at " << vt.cursor_row() << "," << vt.cursor_column()
                                         << ", wanted " << row << "," << column;
  }
  if constexpr (std::is_same_v<Reader, VtScreen>) {
    if (check_shape) {
      const VtCursorShape shape =
          screen.cursor_form == CursorForm::normal ? VtCursorShape::underline : VtCursorShape::block;
      if (vt.cursor_shape() != shape || !vt.cursor_blink()) {
        return ::testing::AssertionFailure() << "cursor shape " << static_cast<int>(vt.cursor_shape())
                                             << " blink " << vt.cursor_blink();
      }
    }
  } else {
    if (!vt.error().empty()) return ::testing::AssertionFailure() << "unknown to the strict reader: " << vt.error();
  }
  return ::testing::AssertionSuccess();
}

// An X colour name rgb:r/g/b (1 to 4 hexadecimal digits a component) as its
// components scaled to 16 bits, as X reads it; none when it is no such name.
std::optional<std::array<unsigned, 3>> x_colour_value(std::string_view name) {
  if (name.substr(0, 4) != "rgb:") return std::nullopt;
  name.remove_prefix(4);
  std::array<unsigned, 3> value{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t slash = i < 2 ? name.find('/') : name.size();
    if (slash == std::string_view::npos || slash == 0 || slash > 4) return std::nullopt;
    unsigned digits = 0;
    for (const char c : name.substr(0, slash)) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      digits = digits * 16 + static_cast<unsigned>(digit);
    }
    const unsigned largest = (1u << (4 * slash)) - 1;
    value[i] = (digits * 65535u + largest / 2) / largest;
    name.remove_prefix(i < 2 ? slash + 1 : slash);
  }
  return value;
}

// Whether two X colour names name the same colour.
bool same_x_colour(std::string_view a, std::string_view b) {
  const auto first = x_colour_value(a);
  return first && first == x_colour_value(b);
}

// Whether the emulator's cursor colour is that of the text in the cursor's
// cell while the mark is shown (with OSC 12), or was never set (without).
::testing::AssertionResult cursor_coloured(const VtScreen& vt, const Screen& screen,
                                           bool osc_12 = true) {
  if (!osc_12) {
    if (!vt.cursor_color()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cursor colour set to " << *vt.cursor_color();
  }
  if (!vt.cursor_visible()) return ::testing::AssertionSuccess();
  const console::Cell cell = screen.cell(screen.cursor_row, std::min(screen.cursor_column, screen.width));
  const std::string& want = kPcCursorColours[cell.attribute & 15];
  if (vt.cursor_color() && same_x_colour(*vt.cursor_color(), want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cursor colour " << vt.cursor_color().value_or("(none)")
                                       << ", wanted " << want;
}

// True when the bytes hold a C0 control other than ESC, BS, CR and LF.
// BEL only as the end of an OSC string: a frame never rings the bell.
bool has_stray_control(const std::string& bytes) {
  bool in_osc = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == ']') in_osc = true;
    if (c == '\a' && in_osc) {
      in_osc = false;
      continue;
    }
    if ((c < 0x20 && c != 0x1B && c != '\b' && c != '\r' && c != '\n') || c == 0x7F) return true;
  }
  return in_osc;
}

// The test terminal itself: with bce an erase takes the current background,
// without it the default one; sequences may come cut between feeds.
TEST(TestTerminalTest, ErasesInTheBackgroundItIsMadeFor) {
  for (const VtErase erase : {VtErase::background_color, VtErase::default_color}) {
    const int blank = erase == VtErase::background_color ? 1 : -1;  // red, or the default
    VtScreen vt(4, 10, erase);
    vt.feed("\x1b[4");
    // Row 2 (then 1, after the scroll): " x" after ED; row 3 (then 2): EL.
    vt.feed("1m\x1b[2J\x1b[2;1H x\x1b[3;1H\x1b[K\x1b[4;1H\n");
    EXPECT_EQ(vt.cell(1, 1).background, 1) << "a written blank";
    EXPECT_EQ(vt.cell(1, 2).background, 1) << "a written glyph";
    EXPECT_EQ(vt.cell(1, 5).background, blank) << "ED";
    EXPECT_EQ(vt.cell(2, 1).background, blank) << "EL";
    EXPECT_EQ(vt.cell(4, 1).background, blank) << "a scroll";
    vt.feed("\x1b]12;rgb:aa/55/00\x1b\\y");
    EXPECT_EQ(vt.cursor_color(), "rgb:aa/55/00");
    EXPECT_EQ(vt.cell(4, 1).background, 1) << "the pen after the erases";
    vt.feed("\x1b]112\x1b\\");
    EXPECT_EQ(vt.cursor_color(), std::nullopt);
  }
}

// The game's opening screen: title in colour 12, four lines in colour 10,
// the prompt below them.
Screen opening_screen() {
  Screen screen;
  screen.clear_screen();
  screen.set_color(12);
  screen.print_line(std::string(25, ' ') + "VIRPELOKA 3");
  screen.set_color(10);
  screen.print_line(console::cp437_from_utf8("Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!"));
  screen.print_line(console::cp437_from_utf8("Olet jälleen kerran kotonasi"));
  screen.print_line("Menetk\x94...");
  screen.print_line("1. Kauppaan 2. Pihalle");
  screen.put_run("? ");
  screen.set_cursor_form(CursorForm::normal);
  return screen;
}

TEST(RendererTest, FirstFrameShowsTheOpeningScreen) {
  Terminal terminal(25, 80);
  const Screen screen = opening_screen();
  const std::string bytes = terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  EXPECT_EQ(terminal.vt.row_text(1), std::string(25, ' ') + "VIRPELOKA 3");
  EXPECT_EQ(terminal.vt.cell(1, 26).foreground, 9);
  EXPECT_EQ(terminal.vt.row_text(2), "Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!");
  EXPECT_EQ(terminal.vt.cell(2, 1).foreground, 10);
  EXPECT_FALSE(has_stray_control(bytes));
  EXPECT_LT(bytes.size(), 320u);
  std::cout << "opening screen, first frame: " << bytes.size() << " bytes\n";
}

TEST(RendererTest, EveryColourBlinkAndBackgroundShowsAsItsAnsiIndex) {
  Terminal terminal(25, 80);
  Screen screen;
  for (int code = 0; code < 32; ++code) {
    screen.set_color(code);
    screen.put_char('A' + (code % 26));
  }
  screen.new_line();
  for (int background = 0; background < 8; ++background) {
    screen.background = background;
    screen.set_color(15);
    screen.put_run("bg ");
  }
  terminal.draw(screen);
  ASSERT_TRUE(shows(terminal.vt, screen));
  // Spot checks against the palette directly.
  EXPECT_EQ(terminal.vt.cell(1, 2).foreground, 4);   // PC 1 blue
  EXPECT_EQ(terminal.vt.cell(1, 5).foreground, 1);   // PC 4 red
  EXPECT_EQ(terminal.vt.cell(1, 7).foreground, 3);   // PC 6 brown
  EXPECT_EQ(terminal.vt.cell(1, 13).foreground, 9);  // PC 12 light red
  EXPECT_FALSE(terminal.vt.cell(1, 16).blink);
  EXPECT_TRUE(terminal.vt.cell(1, 17).blink);        // code 16: black, blinking
  EXPECT_EQ(terminal.vt.cell(1, 32).foreground, 15);
  EXPECT_EQ(terminal.vt.cell(2, 4).background, 4);   // PC background 1 blue
  EXPECT_EQ(terminal.vt.cell(2, 13).background, 1);  // PC background 4 red
}

TEST(RendererTest, BlinkEndsWhereTheAttributeLosesIt) {
  Terminal terminal(25, 80);
  Screen screen;
  screen.set_color(31);
  screen.put_run("ab");
  screen.set_color(15);
  screen.put_run("cd");
  screen.set_color(26);
  screen.put_char('e');
  screen.set_color(10);
  screen.put_char('f');
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  EXPECT_TRUE(terminal.vt.cell(1, 2).blink);
  EXPECT_FALSE(terminal.vt.cell(1, 3).blink);
  EXPECT_FALSE(terminal.vt.cell(1, 6).blink);
}

TEST(RendererTest, CodePage437GlyphsAndNeverAControlByte) {
  Terminal terminal(25, 80);
  Screen screen;
  std::string codes = {'\x00', '\x01', '\x07', '\x0A', '\x1B', '\x7F', '\xFF'};
  for (int code = 176; code <= 223; ++code) codes += static_cast<char>(code);
  screen.put_run(codes);
  const std::string bytes = terminal.draw(screen);
  ASSERT_TRUE(shows(terminal.vt, screen));
  EXPECT_FALSE(has_stray_control(bytes));
  EXPECT_EQ(terminal.vt.cell(1, 2).glyph, U'\u263A');
  EXPECT_EQ(terminal.vt.cell(1, 6).glyph, U'\u2302');
  EXPECT_EQ(terminal.vt.cell(1, 7).glyph, U'\u00A0');
  EXPECT_EQ(terminal.vt.cell(1, 8).glyph, U'\u2591');
  EXPECT_EQ(terminal.vt.cell(1, 8 + 219 - 176).glyph, U'\u2588');
}

TEST(RendererTest, KeyBarIsShownAndTakenAway) {
  Terminal terminal(25, 80);
  Screen screen;
  screen.print_line("text");
  terminal.draw(screen);
  screen.toggle_key_bar();
  terminal.draw(screen);
  ASSERT_TRUE(shows(terminal.vt, screen));
  EXPECT_EQ(terminal.vt.row_text(25),
            "1       2       3       4       5       6       7       8       9       10");
  screen.toggle_key_bar();
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  EXPECT_EQ(terminal.vt.row_text(25), "");
}

TEST(RendererTest, UnchangedScreenGivesAnEmptyFrame) {
  Terminal terminal(25, 80);
  Screen screen = opening_screen();
  terminal.draw(screen);
  EXPECT_EQ(terminal.renderer.frame(screen), "");
  // A new colour changes no cell; blanks of another foreground look the same.
  screen.set_color(4);
  screen.set_cursor_form(CursorForm::hidden);
  const std::string hide = terminal.draw(screen);
  EXPECT_EQ(hide, "\x1b[?25l");
  EXPECT_EQ(terminal.renderer.frame(screen), "");
  // Moving a hidden cursor sends nothing.
  screen.cursor_row = 10;
  EXPECT_EQ(terminal.renderer.frame(screen), "");
}

TEST(RendererTest, MovingAShownCursorSendsOnlyTheMove) {
  Terminal terminal(25, 80);
  Screen screen = opening_screen();
  terminal.draw(screen);
  screen.cursor_column = 40;
  const std::string bytes = terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  EXPECT_EQ(bytes.find("\x1b[?25"), std::string::npos);
  EXPECT_LE(bytes.size(), 5u);
}

TEST(RendererTest, CursorFormsAndTheDeferredWrapColumn) {
  struct Case {
    CursorForm form;
    int column;
  };
  const Case cases[] = {{CursorForm::normal, 3}, {CursorForm::insert, 3}, {CursorForm::hidden, 3},
                        {CursorForm::normal, 81}, {CursorForm::insert, 1}, {CursorForm::normal, 80}};
  Terminal terminal(25, 80);
  Screen screen;
  screen.put_run("abc");
  for (const Case& c : cases) {
    screen.cursor_row = 7;
    screen.cursor_column = c.column;
    screen.set_cursor_form(c.form);
    terminal.draw(screen);
    EXPECT_TRUE(shows(terminal.vt, screen)) << "form " << static_cast<int>(c.form) << " column " << c.column;
  }
}

// What the mark did while a frame's bytes came in one at a time.
struct MarkWhileDrawing {
  bool always_shown = true;          // shown after every byte
  bool hidden_at_every_change = true;  // hidden after every byte that changed a cell
};

// Feeds `bytes` into the emulator one byte at a time (an OSC string whole:
// the test terminal reads it only in one piece), watching the mark.
MarkWhileDrawing feed_watching_mark(VtScreen& vt, const std::string& bytes) {
  auto cells = [&vt]() {
    std::string text;
    for (int row = 1; row <= vt.rows(); ++row) {
      for (int column = 1; column <= vt.columns(); ++column) {
        const testterm::VtCell cell = vt.cell(row, column);
        text += std::to_string(static_cast<unsigned>(cell.glyph)) + ',' + std::to_string(cell.foreground) + ',' +
                std::to_string(cell.background) + (cell.blink ? "b;" : ";");
      }
    }
    return text;
  };
  MarkWhileDrawing seen;
  std::string before = cells();
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = 1;
    if (bytes.compare(at, 2, "\x1b]") == 0) {
      const std::size_t end = bytes.find('\a', at);
      length = end == std::string::npos ? bytes.size() - at : end + 1 - at;
    }
    vt.feed(std::string_view(bytes).substr(at, length));
    at += length;
    std::string after = cells();
    if (!vt.cursor_visible()) seen.always_shown = false;
    if (after != before && vt.cursor_visible()) seen.hidden_at_every_change = false;
    before = std::move(after);
  }
  return seen;
}

// The console's refusal of an answer: the line ends, an empty line, the
// message, the prompt again.
void refuse_answer(Screen& screen) {
  screen.new_line();
  screen.new_line();
  screen.put_run("Redo from start");
  screen.new_line();
  screen.put_run("? ");
}

// An answer of two rows, every cell unlike its neighbours.
const std::string kLongAnswer = [] {
  std::string text;
  for (int i = 0; i < 90; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}();

// Writes `answer` after the prompt of the opening screen.
void put_answer(Screen& screen, const std::string& answer) {
  screen.cursor_row = 6;
  screen.cursor_column = 3;
  screen.put_run(answer.substr(0, 78));
  screen.put_run(answer.substr(78));
}

// A frame whose cells could be seen half drawn with the mark away from them
// hides the mark while it draws; one that draws next to the mark leaves it
// shown, so that a key's echo costs no more than its cells.
TEST(RendererTest, MarkIsHiddenOnlyWhereAHalfDrawnFrameWouldShowItAway) {
  struct Case {
    const char* what;
    void (*prepare)(Terminal&, Screen&);  // frames before the one watched
    void (*change)(Screen&);
    bool hidden;
    std::size_t most_bytes;  // 0: no limit
  };
  const Case cases[] = {
      {"a key typed at the mark", [](Terminal&, Screen&) {}, [](Screen& s) { s.put_run("1"); }, false, 1},
      // The text in the blanks' colour, so that the mark keeps its colour.
      {"Backspace at the end of the answer",
       [](Terminal& t, Screen& s) {
         s.set_color(7);
         s.put_run("12");
         t.draw(s);
       },
       [](Screen& s) {
         s.cursor_column = 4;
         s.put_char(' ');
         s.cursor_column = 4;
       },
       false, 3},
      {"a refused line while the window scrolls in steady state",
       [](Terminal& t, Screen& s) {
         for (int i = 0; i < 10; ++i) {
           s.put_run("1,2");
           t.draw(s);
           refuse_answer(s);
           t.draw(s);
         }
         s.put_run("1,2");
         t.draw(s);
       },
       refuse_answer, false, 8},
      {"a refused line that scrolls the window", [](Terminal& t, Screen& s) {
         s.set_color(7);
         for (int row = s.cursor_row; row < s.window_bottom; ++row) s.new_line();
         s.put_run("? 1,2");
         t.draw(s);
       },
       refuse_answer, false, 30},
      {"an insert in an answer of two rows",
       [](Terminal& t, Screen& s) {
         put_answer(s, kLongAnswer);
         s.cursor_row = 6;
         s.cursor_column = 10;
         t.draw(s);
       },
       [](Screen& s) {
         std::string answer = kLongAnswer;
         answer.insert(7, "x");
         put_answer(s, answer);
         s.cursor_row = 6;
         s.cursor_column = 11;
       },
       false, 0},
      {"the key bar, far from the mark", [](Terminal&, Screen&) {}, [](Screen& s) { s.toggle_key_bar(); }, true,
       0},
      {"typing and the key bar", [](Terminal&, Screen&) {},
       [](Screen& s) {
         s.toggle_key_bar();
         s.put_run("1");
       },
       true, 0},
      {"a frame of more than a kilobyte next to the mark", [](Terminal&, Screen&) {},
       [](Screen& s) {
         // Three rows of cells each in another colour than the last.
         for (int i = 0; i < 3 * 80 - 2; ++i) {
           s.set_color(i % 15 + 1);
           s.put_char(static_cast<std::uint8_t>('A' + i % 26));
         }
       },
       true, 0},
  };
  for (const Case& c : cases) {
    Terminal terminal(25, 80);
    Screen screen = opening_screen();
    terminal.draw(screen);
    c.prepare(terminal, screen);
    ASSERT_TRUE(shows(terminal.vt, screen)) << c.what;
    c.change(screen);
    const std::string bytes = terminal.renderer.frame(screen);
    const MarkWhileDrawing seen = feed_watching_mark(terminal.vt, bytes);
    EXPECT_TRUE(shows(terminal.vt, screen)) << c.what;
    if (c.hidden) {
      EXPECT_TRUE(seen.hidden_at_every_change) << c.what;
    } else {
      EXPECT_TRUE(seen.always_shown) << c.what;
    }
    if (c.most_bytes > 0) {
      EXPECT_LE(bytes.size(), c.most_bytes) << c.what;
    }
  }
}

// The mark's return after drawing an answer's tail may restore the cursor
// and pen saved at the mark: what follows must be drawn in its own colour.
TEST(RendererTest, PenIsKnownAfterTheMarkReturnsFromATail) {
  Terminal terminal(25, 80);
  Screen screen = opening_screen();
  screen.set_color(14);
  put_answer(screen, kLongAnswer);
  terminal.draw(screen);
  // An insert at column 3 in colour 14; the tail after it in colour 10.
  screen.set_color(10);
  put_answer(screen, "x" + kLongAnswer);
  screen.set_color(14);
  screen.cursor_row = 6;
  screen.cursor_column = 3;
  screen.put_char('x');
  terminal.draw(screen);
  ASSERT_TRUE(shows(terminal.vt, screen));
  for (int colour : {10, 14, 10}) {
    screen.set_color(colour);
    screen.put_char('y');
    terminal.draw(screen);
    EXPECT_TRUE(shows(terminal.vt, screen)) << "colour " << colour;
  }
}

// The first frame over whatever the terminal showed (colours, bold, reverse
// video) clears it in one erase and sets the pen from nothing.
TEST(RendererTest, FirstFrameOverAnyTerminalClearsOnce) {
  Terminal terminal(25, 80);
  terminal.vt.feed("\x1b[1;7;5;43;31m" + std::string(25 * 80, '#') + "\x1b[5;5H");
  const Screen screen = opening_screen();
  const std::string bytes = terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  std::size_t erases = 0;
  for (std::size_t at = bytes.find("J"); at != std::string::npos; at = bytes.find("J", at + 1)) ++erases;
  EXPECT_EQ(erases, 1u);
}

TEST(RendererTest, LinuxConsoleCursorSizes) {
  Terminal terminal(25, 80, kLinuxConsoleCapabilities);
  Screen screen;
  screen.set_cursor_form(CursorForm::normal);
  const std::string normal = terminal.draw(screen);
  EXPECT_NE(normal.find("\x1b[?2c"), std::string::npos);
  screen.set_cursor_form(CursorForm::insert);
  const std::string insert = terminal.draw(screen);
  EXPECT_NE(insert.find("\x1b[?4c"), std::string::npos);
  EXPECT_EQ((normal + insert).find(" q"), std::string::npos);
  EXPECT_EQ((normal + insert).find("\x1b]"), std::string::npos) << "an OSC was sent";
  EXPECT_TRUE(shows(terminal.vt, screen, false));
}

TEST(RendererTest, CursorTakesTheColourOfTheTextInItsCell) {
  const struct {
    int colour;  // of the text under the cursor
    int column;  // of the cursor; the text stands in columns 1 and 2
    const char* want;
  } cases[] = {
      {12, 1, "rgb:ff/55/55"},
      {9, 2, "rgb:55/55/ff"},
      {6, 1, "rgb:aa/55/00"},   // brown, not dark yellow
      {31, 1, "rgb:ff/ff/ff"},  // white, blinking
      {2, 3, "rgb:aa/aa/aa"},   // a blank of the clear's colour 7
  };
  for (const auto& c : cases) {
    Terminal terminal(25, 80);
    Screen screen;
    screen.clear_screen();
    screen.set_color(c.colour);
    screen.put_run("ab");
    screen.cursor_column = c.column;
    screen.set_cursor_form(CursorForm::normal);
    terminal.draw(screen);
    EXPECT_TRUE(same_x_colour(terminal.vt.cursor_color().value_or(""), c.want))
        << "colour " << c.colour << ": " << terminal.vt.cursor_color().value_or("(none)");
    EXPECT_TRUE(shows(terminal.vt, screen)) << "colour " << c.colour;
  }
  // With the row full the mark stands in column W: its colour is that cell's.
  Terminal terminal(25, 80);
  Screen screen;
  screen.set_color(10);
  screen.put_run(std::string(80, 'x'));
  screen.set_cursor_form(CursorForm::insert);
  terminal.draw(screen);
  EXPECT_TRUE(same_x_colour(terminal.vt.cursor_color().value_or(""), "rgb:55/ff/55"));
}

// Where the cursor's colour cannot be set and an underline in the terminal's
// own colour may not show on black, both forms are blocks, told apart by
// their blinking; the colour is never sent.
TEST(RendererTest, BlockCursorsWhereAnUnderlineMayNotShow) {
  TerminalCapabilities capabilities = kXtermCapabilities;
  capabilities.cursor_color = false;
  capabilities.underline_cursor_shows = false;
  Terminal terminal(25, 80, capabilities);
  Screen screen = opening_screen();
  const struct {
    CursorForm form;
    bool blink;
  } cases[] = {{CursorForm::normal, false}, {CursorForm::insert, true}, {CursorForm::normal, false}};
  for (const auto& c : cases) {
    screen.set_cursor_form(c.form);
    EXPECT_EQ(terminal.draw(screen).find("\x1b]12;"), std::string::npos);
    EXPECT_TRUE(terminal.vt.cursor_visible());
    EXPECT_EQ(terminal.vt.cursor_shape(), VtCursorShape::block);
    EXPECT_EQ(terminal.vt.cursor_blink(), c.blink);
  }
}

TEST(RendererTest, CursorColourIsSentOnlyWhenItChanges) {
  const std::string kOsc12 = "\x1b]12;";
  Terminal terminal(25, 80);
  Screen screen = opening_screen();  // the cursor on a blank in colour 7
  std::string bytes = terminal.draw(screen);
  // Each in its shortest X name: one digit a component where X scales it.
  EXPECT_NE(bytes.find(kOsc12 + "rgb:a/a/a\a"), std::string::npos);
  // Another cell of the same colour: only the move.
  screen.cursor_column = 40;
  EXPECT_EQ(terminal.draw(screen).find(kOsc12), std::string::npos);
  // The prompt's "?" in colour 10.
  screen.cursor_column = 1;
  EXPECT_NE(terminal.draw(screen).find(kOsc12 + "rgb:5/f/5\a"), std::string::npos);
  EXPECT_TRUE(cursor_coloured(terminal.vt, screen));
  // A hidden cursor takes no colour; shown again on a cell of the colour
  // the terminal has, it needs none.
  screen.set_cursor_form(CursorForm::hidden);
  screen.cursor_column = 40;
  EXPECT_EQ(terminal.draw(screen).find(kOsc12), std::string::npos);
  screen.set_cursor_form(CursorForm::normal);
  screen.cursor_row = 5;
  screen.cursor_column = 2;  // "1. Kauppaan" in colour 10
  EXPECT_EQ(terminal.draw(screen).find(kOsc12), std::string::npos);
  EXPECT_TRUE(cursor_coloured(terminal.vt, screen));
  // What the terminal shows is unknown again: so is its cursor colour.
  terminal.renderer.invalidate();
  EXPECT_NE(terminal.draw(screen).find(kOsc12 + "rgb:5/f/5\a"), std::string::npos);
}

// Under synchronized output a frame that would hide the mark is held
// instead, and the mark stays shown; one drawn next to the mark goes out
// as it is.
TEST(RendererTest, SynchronizedOutputHoldsFramesInsteadOfHidingTheMark) {
  Terminal terminal(25, 80);
  terminal.renderer.set_synchronized_output(true);
  Screen screen = opening_screen();
  terminal.draw(screen);
  ASSERT_TRUE(shows(terminal.vt, screen));
  screen.toggle_key_bar();
  const std::string bar = terminal.renderer.frame(screen);
  EXPECT_EQ(bar.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(bar.substr(bar.size() - 8), "\x1b[?2026l");
  EXPECT_TRUE(feed_watching_mark(terminal.vt, bar).always_shown);
  EXPECT_TRUE(shows(terminal.vt, screen));
  screen.put_run("1");
  EXPECT_EQ(terminal.draw(screen).size(), 1u);
  EXPECT_TRUE(shows(terminal.vt, screen));
  EXPECT_EQ(terminal.renderer.frame(screen), "");
}

// Fills the window with distinct lines, leaving the cursor on its bottom row.
void fill_window(Screen& screen) {
  screen.clear_screen();
  for (int row = 1; row < screen.window_bottom; ++row) {
    screen.set_color(row % 15 + 1);
    screen.print_line("line " + std::to_string(row) + std::string(40, 'a' + row % 26));
  }
}

std::string terminal_name(const TerminalCapabilities& capabilities) {
  if (capabilities == kXtermCapabilities) return "xterm";
  return capabilities == kScreenCapabilities ? "screen" : "linux";
}

struct ScrollCase {
  int terminal_rows;
  int terminal_columns;
  TerminalCapabilities capabilities;
};

std::string scroll_case_name(const ::testing::TestParamInfo<ScrollCase>& info) {
  const ScrollCase& c = info.param;
  return std::to_string(c.terminal_rows) + "x" + std::to_string(c.terminal_columns) + "_" +
         terminal_name(c.capabilities);
}

class ScrollTest : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollTest, ScrollingTheWindowMovesRowsCheaply) {
  const ScrollCase& c = GetParam();
  Terminal terminal(c.terminal_rows, c.terminal_columns, c.capabilities);
  const bool check_shape = c.capabilities.cursor_shape == CursorShapeControl::decscusr;
  Screen screen;
  screen.toggle_key_bar();
  fill_window(screen);
  terminal.draw(screen);
  ASSERT_TRUE(shows(terminal.vt, screen, check_shape));
  for (int lines : {1, 1, 2, 1, 5}) {
    for (int i = 0; i < lines; ++i) screen.print_line("new " + std::to_string(i) + std::string(30, 'z'));
    const std::string bytes = terminal.draw(screen);
    ASSERT_TRUE(shows(terminal.vt, screen, check_shape)) << lines << " lines";
    // Far less than rewriting the window's rows (about 45 cells each).
    // Without bce each row scrolled in is written whole: 80 cells.
    const std::size_t per_line = c.capabilities.background_color_erase ? 50u : 50u + 80u;
    EXPECT_LT(bytes.size(), 30u + per_line * lines) << lines << " lines";
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScrollTest,
                         ::testing::Values(ScrollCase{25, 80, kXtermCapabilities},
                                           ScrollCase{25, 80, kLinuxConsoleCapabilities},
                                           ScrollCase{30, 100, kXtermCapabilities},
                                           ScrollCase{30, 100, kLinuxConsoleCapabilities},
                                           ScrollCase{20, 60, kXtermCapabilities},
                                           ScrollCase{25, 80, kScreenCapabilities},
                                           ScrollCase{30, 100, kScreenCapabilities}),
                         scroll_case_name);

TEST(RendererTest, ClearingTheScreenIsCheap) {
  struct Case {
    int rows;
    int columns;
    std::size_t limit;
  };
  // On the grid's own size one ED; else an EL or ECH a row. The cursor, on
  // a blank of colour 12 now, also takes that colour (19 bytes of OSC 12).
  for (const Case& c : {Case{25, 80, 30 + 19}, Case{25, 100, 25 * 9}, Case{30, 100, 25 * 9}}) {
    Terminal terminal(c.rows, c.columns);
    Screen screen;
    fill_window(screen);
    screen.set_cursor_form(CursorForm::normal);
    terminal.draw(screen);
    screen.set_color(12);
    screen.clear_screen();
    const std::string bytes = terminal.draw(screen);
    EXPECT_TRUE(shows(terminal.vt, screen)) << c.rows << "x" << c.columns;
    EXPECT_LT(bytes.size(), c.limit) << c.rows << "x" << c.columns;
  }
}

TEST(RendererTest, ErasingPartOfARowIsCheaperThanSpaces) {
  Terminal terminal(30, 100);
  Screen screen;
  screen.put_run(std::string(60, 'x'));
  terminal.draw(screen);
  screen.cursor_column = 5;
  screen.put_run(std::string(50, ' '));
  const std::string bytes = terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  EXPECT_LT(bytes.size(), 20u);
}

TEST(RendererTest, LargerTerminalKeepsItsOwnBlankOutsideTheGrid) {
  Terminal terminal(30, 100);
  // Whatever the terminal showed before is erased by the first frame.
  terminal.vt.feed("\x1b[41m" + std::string(30 * 100, '#') + "\x1b[m");
  Screen screen = opening_screen();
  screen.toggle_key_bar();
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  screen.print_line(std::string(80, 'w'));
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
}

TEST(RendererTest, SmallerTerminalShowsTheVisiblePartOnly) {
  Terminal terminal(20, 60);
  Screen screen;
  screen.toggle_key_bar();
  for (int row = 1; row <= 24; ++row) screen.print_line(std::string(80, 'A' + row));
  screen.set_cursor_form(CursorForm::normal);
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));  // cursor on row 24: off the terminal, hidden
  EXPECT_EQ(terminal.vt.row_text(1), std::string(60, 'C'));
  screen.cursor_row = 5;
  screen.cursor_column = 70;
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  screen.cursor_column = 60;
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  EXPECT_TRUE(terminal.vt.cursor_visible());
}

TEST(RendererTest, InvalidateAndResizeRedrawEverything) {
  Terminal terminal(25, 80);
  Screen screen = opening_screen();
  terminal.draw(screen);
  terminal.vt.feed("\x1b[H\x1b[44mgarbage\x1b[10;10Hmore\x1b[m");
  terminal.renderer.invalidate();
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));

  terminal.vt.resize(30, 90);
  terminal.renderer.resize(30, 90);
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  terminal.vt.resize(22, 70);
  terminal.renderer.resize(22, 70);
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
}

// Without bce, erasing and scrolling leave the terminal's default background
// (GNU screen, light-themed, shows them white): every black cell is written.
// The emulator here erases in the default background, so a cell left to an
// erase or a scroll does not show black.
TEST(RendererTest, WithoutBackgroundColorEraseEveryBlackCellIsWritten) {
  const struct {
    const char* what;
    void (*edit)(Screen&);
  } steps[] = {
      {"the first frame", [](Screen&) {}},
      {"the key bar", [](Screen& screen) { screen.toggle_key_bar(); }},
      {"a typed answer with blanks", [](Screen& screen) { screen.put_run("1    2 "); }},
      {"blanks over text",
       [](Screen& screen) {
         screen.cursor_row = 2;
         screen.cursor_column = 5;
         screen.put_run(std::string(40, ' '));
       }},
      {"a full window", [](Screen& screen) { fill_window(screen); }},
      {"a scroll", [](Screen& screen) { screen.print_line("one more"); }},
      {"two scrolls",
       [](Screen& screen) {
         screen.print_line("two");
         screen.print_line("");
       }},
      {"a clear", [](Screen& screen) { screen.clear_screen(); }},
  };
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
    Terminal terminal(rows, columns, kScreenCapabilities);
    Screen screen = opening_screen();
    for (const auto& step : steps) {
      step.edit(screen);
      terminal.draw(screen);
      ASSERT_TRUE(shows(terminal.vt, screen)) << step.what << " on " << rows << "x" << columns;
    }
    terminal.vt.feed("\x1b[H\x1b[2J");
    terminal.renderer.invalidate();
    terminal.draw(screen);
    EXPECT_TRUE(shows(terminal.vt, screen)) << "after invalidate on " << rows << "x" << columns;
  }
}

// Random edits of the Screen, a frame after each few: the emulator must show
// the Screen exactly after every frame.
struct RandomCase {
  int screen_rows;
  int screen_columns;
  int terminal_rows;
  int terminal_columns;
  TerminalCapabilities capabilities;
};

std::string random_case_name(const ::testing::TestParamInfo<RandomCase>& info) {
  const RandomCase& c = info.param;
  return "screen" + std::to_string(c.screen_rows) + "x" + std::to_string(c.screen_columns) + "_terminal" +
         std::to_string(c.terminal_rows) + "x" + std::to_string(c.terminal_columns) + "_" +
         terminal_name(c.capabilities);
}

class RandomEditsTest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomEditsTest, TerminalAlwaysShowsTheScreen) {
  const RandomCase& c = GetParam();
  Terminal terminal(c.terminal_rows, c.terminal_columns, c.capabilities);
  const bool check_shape = c.capabilities.cursor_shape == CursorShapeControl::decscusr;
  Screen screen(c.screen_rows, c.screen_columns);
  std::mt19937 random(20240611u + c.screen_columns * 7 + c.terminal_rows);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int iteration = 0; iteration < 300; ++iteration) {
    testterm::random_edits(screen, random);
    if (pick(0, 40) == 0) terminal.renderer.invalidate();
    const std::string bytes = terminal.draw(screen);
    ASSERT_FALSE(has_stray_control(bytes)) << "iteration " << iteration;
    ASSERT_TRUE(shows(terminal.vt, screen, check_shape)) << "iteration " << iteration;
    ASSERT_TRUE(shows(terminal.strict, screen)) << "strict reader, iteration " << iteration;
    ASSERT_TRUE(cursor_coloured(terminal.vt, screen, c.capabilities.cursor_color))
        << "iteration " << iteration;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RandomEditsTest,
    ::testing::Values(RandomCase{25, 80, 25, 80, kXtermCapabilities},
                      RandomCase{25, 80, 25, 80, kLinuxConsoleCapabilities},
                      RandomCase{25, 80, 30, 100, kXtermCapabilities},
                      RandomCase{25, 80, 20, 60, kXtermCapabilities},
                      RandomCase{25, 40, 25, 40, kXtermCapabilities},
                      RandomCase{25, 40, 25, 80, kXtermCapabilities},
                      RandomCase{50, 80, 50, 80, kXtermCapabilities},
                      RandomCase{50, 80, 30, 80, kXtermCapabilities},
                      RandomCase{25, 80, 20, 60, kLinuxConsoleCapabilities},
                      RandomCase{25, 80, 25, 80, kScreenCapabilities},
                      RandomCase{25, 80, 30, 100, kScreenCapabilities},
                      RandomCase{25, 40, 25, 40, kScreenCapabilities}),
    random_case_name);

}  // namespace

namespace {

// Found by fuzz_renderer: code 255 in attribute 0xFF (bright white, blinking,
// on light grey) packs to the same 16 bits as the renderer's unknown cell, so
// such a cell never counts as shown and every frame sends it again.
TEST(RendererFuzzRegression, CodeAndAttribute255CountsAsShownOnceDrawn) {
  Terminal terminal(25, 80);
  Screen screen;
  screen.background = 7;
  screen.set_color(31);
  screen.put_char(255);
  terminal.draw(screen);
  EXPECT_TRUE(shows(terminal.vt, screen));
  EXPECT_EQ(terminal.draw(screen), "");
}

// Code 0 in attribute 0 (black on black) packs to all zero bits, which must
// not be mistaken for a cell the renderer does not know.
// not be mistaken for a cell the renderer does not know: on a terminal
// larger than the grid, whose own blank it does not know, it is written.
TEST(RendererTest, CodeZeroInAttributeZeroIsDrawnAndThenKnown) {
  for (const int rows : {25, 26}) {
    Terminal terminal(rows, 81);
    Screen screen;
    screen.background = 0;
    screen.set_color(0);
    screen.clear_screen();
    for (int column = 0; column < 5; ++column) screen.put_char(0);
    terminal.draw(screen);
    EXPECT_TRUE(shows(terminal.vt, screen)) << rows;
    EXPECT_EQ(terminal.draw(screen), "") << rows;
  }
}

}  // namespace

namespace {

// Found by fuzz_renderer: with the mark on the last column, a frame that
// rewrote that cell was sent as DECSC, the glyph, DECRC. The glyph leaves
// the cursor waiting for a wrap, and libvterm keeps that wait when DECRC
// (or any move) restores the cell it is on, where xterm restores the saved
// state: the next glyph written there went to the next row. No frame may
// depend on either reading, so each is drawn with autowrap on, as a
// terminal that the console has not set up yet would have it.
TEST(RendererFuzzRegression, NoGlyphAfterALastColumnWriteDependsOnAPendingWrap) {
  for (const int mark_column : {80, 81}) {
    Terminal terminal(25, 80);
    Screen screen;
    screen.set_cursor_form(CursorForm::normal);
    screen.cursor_row = 5;
    screen.cursor_column = 80;
    screen.put_char('a');
    screen.cursor_row = 5;
    screen.cursor_column = mark_column;
    terminal.draw(screen);
    ASSERT_TRUE(shows(terminal.vt, screen)) << mark_column;
    for (const char code : {'b', 'c', 'd'}) {
      screen.cursor_column = 80;
      screen.put_char(static_cast<std::uint8_t>(code));
      screen.cursor_column = mark_column;
      terminal.draw(screen);
      ASSERT_TRUE(shows(terminal.vt, screen)) << "after " << code << ", mark column " << mark_column;
      ASSERT_TRUE(shows(terminal.strict, screen)) << "strict, after " << code << ", mark column " << mark_column;
    }
  }
}

}  // namespace
