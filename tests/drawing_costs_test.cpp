// The cost model of drawing: its moves get where they should on a real
// emulator with only the sequences a terminal lists, and each is the
// shortest of those; pens and cursor colours as the terminal takes them.
#include "terminal/drawing_costs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vterm_screen.h"

namespace {

using terminal::DrawingCapabilities;
using terminal::DrawingCosts;
using terminal::Pen;
using terminal::TerminalCapabilities;

// A terminal that lists every drawing sequence; one that lists what Emacs's
// eterm-color lists (no CHA, VPA, ECH, SU); one that lists nothing but CUP.
TerminalCapabilities with(const DrawingCapabilities& drawing) {
  TerminalCapabilities capabilities;
  capabilities.drawing = drawing;
  return capabilities;
}
const DrawingCapabilities kEvery{};
const DrawingCapabilities kEterm = [] {
  DrawingCapabilities can;
  can.column_moves = false;
  can.row_moves = false;
  can.erase_characters = false;
  can.scroll_up = false;
  can.bright_colors = false;
  return can;
}();
const DrawingCapabilities kCupOnly = [] {
  DrawingCapabilities can;
  can.column_moves = can.row_moves = can.forward_moves = can.backward_moves = false;
  can.up_moves = can.down_moves = can.backspace = can.line_feed = can.reverse_index = false;
  return can;
}();

// Whether `bytes` hold a CSI sequence with this final byte.
bool has_csi(const std::string& bytes, char final_byte) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    if (end < bytes.size() && bytes[end] == final_byte) return true;
  }
  return false;
}

TEST(DrawingCostsTest, EveryMoveGetsThereWithWhatTheTerminalLists) {
  const struct {
    const char* name;
    DrawingCapabilities can;
    const char* unlisted;  // final bytes of CSI sequences it must not send
  } terminals[] = {{"every", kEvery, ""}, {"eterm-color", kEterm, "Gd"}, {"CUP only", kCupOnly, "GdABCD"}};
  std::mt19937 random(20270102u);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (const auto& t : terminals) {
    const DrawingCosts costs(with(t.can));
    for (int n = 0; n < 2000; ++n) {
      const int from_row = pick(1, 25);
      const int from_column = pick(1, 80);
      const int to_row = pick(1, 24);  // a line feed never reaches the bottom row
      const int to_column = pick(1, 80);
      testterm::VtScreen vt(25, 80);
      vt.feed("\x1b[" + std::to_string(from_row) + ";" + std::to_string(from_column) + "H");
      const std::string bytes = costs.motion(from_row, from_column, to_row, to_column);
      vt.feed(bytes);
      ASSERT_EQ(vt.cursor_row(), to_row) << t.name << " from " << from_row << "," << from_column;
      ASSERT_EQ(vt.cursor_column(), to_column) << t.name << " from " << from_row << "," << from_column;
      ASSERT_LE(bytes.size(), costs.motion(0, 0, to_row, to_column).size()) << t.name << ": longer than CUP";
      for (const char* f = t.unlisted; *f != '\0'; ++f) ASSERT_FALSE(has_csi(bytes, *f)) << t.name << ": " << *f;
      if (!t.can.backspace) {
        ASSERT_EQ(bytes.find('\b'), std::string::npos) << t.name;
      }
      if (!t.can.line_feed) {
        ASSERT_EQ(bytes.find('\n'), std::string::npos) << t.name;
      }
      if (!t.can.reverse_index) {
        ASSERT_EQ(bytes.find("\x1bM"), std::string::npos) << t.name;
      }
    }
  }
}

// A cursor that waits for a wrap after the last column: a move along its
// row starts with a CR, whatever the terminal does with the wait.
TEST(DrawingCostsTest, AMoveAlongTheRowOfAPendingWrapBeginsWithACarriageReturn) {
  for (const DrawingCapabilities& can : {kEvery, kEterm, kCupOnly}) {
    const DrawingCosts costs(with(can));
    for (const int column : {1, 40, 80}) {
      const std::string bytes = costs.motion(7, 0, 7, column);
      ASSERT_FALSE(bytes.empty());
      EXPECT_EQ(bytes[0], '\r') << column;
      testterm::VtScreen vt(25, 80);
      vt.feed("\x1b[7;80Hx" + bytes + "y");  // x leaves the cursor waiting
      EXPECT_EQ(vt.cell(7, column).glyph, U'y') << column;
    }
  }
}

TEST(DrawingCostsTest, PensAsTheTerminalShowsThem) {
  const struct {
    const char* what;
    DrawingCapabilities can;
    Pen from;
    Pen want;
    bool background_only;
    const char* bytes;
  } cases[] = {
      {"a foreground", kEvery, {7, 0, false}, {10, 0, false}, false, "\x1b[92m"},
      {"a background for a blank", kEvery, {7, 0, false}, {10, 4, false}, true, "\x1b[44m"},
      {"blink on", kEvery, {7, 0, false}, {7, 0, true}, false, "\x1b[5m"},
      // No entry lists SGR 25: blink ends by SGR 0.
      {"blink off", kEvery, {7, 0, true}, {7, 0, false}, false, "\x1b[;37;40m"},
      {"nothing to change", kEvery, {7, 0, false}, {7, 0, false}, false, ""},
      // Eight colours: a bright foreground is bold, which ends by SGR 0.
      {"bright by bold", kEterm, {7, 0, false}, {10, 0, false}, false, "\x1b[1;32m"},
      {"bold ends", kEterm, {10, 0, false}, {2, 0, false}, false, "\x1b[;32;40m"},
      {"bright to bright", kEterm, {10, 0, false}, {12, 0, false}, false, "\x1b[34m"},
  };
  for (const auto& c : cases) {
    const DrawingCosts costs(with(c.can));
    const auto [bytes, pen] = costs.pen_change(c.from, c.want, c.background_only);
    EXPECT_EQ(bytes, c.bytes) << c.what;
    if (!c.background_only) {
      EXPECT_EQ(pen, c.want) << c.what;
    }
  }
}

TEST(DrawingCostsTest, CursorColoursInTheirShortestName) {
  EXPECT_EQ(DrawingCosts::cursor_colour(10), "\x1b]12;rgb:5/f/5\a");
  EXPECT_EQ(DrawingCosts::cursor_colour(6), "\x1b]12;rgb:a/5/0\a");  // brown
  EXPECT_EQ(DrawingCosts::cursor_colour(0), "\x1b]12;rgb:0/0/0\a");
}

}  // namespace
