// The planner of a frame: which ways of drawing it tries for a change of the
// screen, on terminals that list more or fewer sequences, and that each way
// it tries brings the terminal to the screen.
#include "terminal/frame_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "vterm_screen.h"

namespace {

using console::CursorForm;
using console::Screen;
using terminal::DrawingCapabilities;
using terminal::TerminalCapabilities;
using terminal::planning::Draft;
using terminal::planning::FrameContext;
using terminal::planning::FrameWriter;
using terminal::planning::look_of;
using terminal::planning::Way;
using terminal::planning::Ways;

// A screen of text in the window, the cursor after a prompt.
Screen text_screen() {
  // The cursor stays on the row of the prompt, so a test that prints or types goes on from there,
  // after the question mark and the blank.
  Screen screen;
  for (int line = 1; line <= 30; ++line) screen.print_line("Rivi " + std::to_string(line) + " tekstia");
  screen.put_run("? ");
  screen.set_cursor_form(CursorForm::normal);
  return screen;
}

// What the terminal shows when it shows `screen` exactly.
Draft draft_showing(const Screen& screen) {
  // Cells are appended row by row from the left, so with 80 columns the cell of row 2, column 1
  // lands at index 80. The loops must keep that order, since the vector carries no positions of
  // its own.
  Draft draft;
  draft.shown.rows = screen.height;
  draft.shown.columns = screen.width;
  for (int row = 1; row <= screen.height; ++row) {
    for (int column = 1; column <= screen.width; ++column) draft.shown.cells.push_back(look_of(screen.cell(row, column)));
  }
  // Pen and cursor are taken from the same screen as the cells, so whatever the planner finds to
  // draw comes from the change a test made and not from an unknown state of the terminal.
  draft.shown.pen = terminal::pen_for(screen.attribute);
  draft.shown.cursor_row = screen.cursor_row;
  draft.shown.cursor_column = screen.cursor_column;
  // Set outright and not read from the screen. The screens given to this function have the form
  // CursorForm::normal, which agrees with it.
  draft.shown.cursor_visible = true;
  draft.shown.cursor_form = screen.cursor_form;
  return draft;
}

// The openings of the ways the planner tries.
std::vector<Way::Opening> openings(const Ways& ways) {
  std::vector<Way::Opening> list;
  // Only the first `count` entries of the list are ways of this frame, so the loop stops there and
  // not at the end of the list's storage.
  for (std::size_t i = 0; i < ways.count; ++i) list.push_back(ways.list[i].opening);
  return list;
}

bool has(const std::vector<Way::Opening>& list, Way::Opening opening) {
  return std::find(list.begin(), list.end(), opening) != list.end();
}

// A default DrawingCapabilities is the terminal that the cases start from; `take` clears the flags
// of what this one lacks, such as scroll_region.
DrawingCapabilities without(const std::function<void(DrawingCapabilities&)>& take) {
  DrawingCapabilities can;
  take(can);
  return can;
}

// Two checks for each case: first which openings the planner offers, then what the emulator shows
// after each offered way has been drawn on it.
TEST(FramePlannerTest, WaysForAChangeOfTheScreenAsTheTerminalListsThem) {
  using Opening = Way::Opening;
  // An opening that stands in neither list is left open: the first case, for one, says nothing of
  // scroll_terminal.
  const struct {
    const char* what;
    std::function<void(Screen&)> change;
    DrawingCapabilities can;
    std::vector<Opening> tried;    // openings tried
    std::vector<Opening> untried;  // openings not tried
  } cases[] = {
      {"a line printed at the window's bottom",
       [](Screen& s) { s.print_line("uusi rivi"); },
       DrawingCapabilities{},
       {Opening::none, Opening::scroll_window},
       {Opening::clear_grid}},
      {"the same without a scroll region",
       [](Screen& s) { s.print_line("uusi rivi"); },
       without([](DrawingCapabilities& can) { can.scroll_region = false; }),
       {Opening::none},
       {Opening::scroll_window, Opening::scroll_terminal}},
      {"the window cleared",
       [](Screen& s) { s.clear_screen(); },
       DrawingCapabilities{},
       {Opening::none, Opening::clear_grid},
       {Opening::scroll_window}},
      {"the window cleared where no erase of the display is listed",
       [](Screen& s) { s.clear_screen(); },
       without([](DrawingCapabilities& can) { can.erase_display = can.erase_below = false; }),
       {Opening::none},
       {Opening::clear_grid}},
  };
  for (const auto& c : cases) {
    const Screen before = text_screen();
    Screen screen = before;
    c.change(screen);
    TerminalCapabilities capabilities;
    capabilities.drawing = c.can;
    // The context keeps a pointer to `screen`, which therefore has to live as long as the writers
    // made from this context.
    const FrameContext context{&screen, screen.height, screen.width, capabilities, false, nullptr, nullptr};
    // Serves every call of ways() for this case. Drawing goes to other drafts, so this one goes on
    // describing `before`.
    Draft start = draft_showing(before);
    const std::vector<Opening> tried = openings(FrameWriter(context, start).ways(true, true));
    for (const Opening opening : c.tried) EXPECT_TRUE(has(tried, opening)) << c.what << ": " << static_cast<int>(opening);
    for (const Opening opening : c.untried) EXPECT_FALSE(has(tried, opening)) << c.what << ": " << static_cast<int>(opening);

    // Every way tried brings a terminal that shows `before` to `screen`.
    for (const Opening opening : tried) {
      // The list is built again with the same arguments, so the opening is sure to be found and
      // the iterator can be read without a check. If two ways share an opening, the first of them
      // is the one drawn.
      Ways ways = FrameWriter(context, start).ways(true, true);
      const Way way = *std::find_if(ways.list.begin(), ways.list.begin() + static_cast<std::ptrdiff_t>(ways.count),
                                    [opening](const Way& w) { return w.opening == opening; });
      // Each way gets an emulator of its own, so nothing that an earlier way drew can make a later
      // one look right.
      testterm::VtScreen vt(screen.height, screen.width);
      Draft shown = draft_showing(before);
      std::string setup;
      {
        // Draw `before` on the emulator from a blank terminal first.
        Screen blank;
        blank.set_cursor_form(CursorForm::normal);
        Draft from_blank = draft_showing(blank);
        const FrameContext first{&before, before.height, before.width, capabilities, false, nullptr, nullptr};
        // The writer itself brings the emulator to `before`, with a default Way and a draft that
        // says the terminal is blank.
        FrameWriter(first, from_blank).draw(Way{});
        setup = std::move(from_blank).emit(false);
      }
      // This has to be fed before the bytes of the way, which are only the difference from
      // `before` and mean nothing on a blank emulator.
      vt.feed(setup);
      Draft draft = shown;
      FrameWriter(context, draft).draw(way);
      std::string bytes;
      bytes = std::move(draft).emit(false);
      vt.feed(bytes);
      for (int row = 1; row <= screen.height; ++row) {
        for (int column = 1; column <= screen.width; ++column) {
          // The screen holds code page 437 codes and the emulator holds glyphs, so the code is
          // translated first. Colours and the cursor are not compared here. The assertion ends the
          // test at the first cell that differs.
          ASSERT_EQ(vt.cell(row, column).glyph, console::cp437_glyph(screen.cell(row, column).code))
              << c.what << ", opening " << static_cast<int>(opening) << ", row " << row << ", column " << column;
        }
      }
    }
  }
}

TEST(FramePlannerTest, TypingAtTheCursorIsKnownAsSuch) {
  const Screen before = text_screen();
  const struct {
    const char* what;
    std::function<void(Screen&)> change;
    bool typing;
  } cases[] = {
      {"a character typed", [](Screen& s) { s.put_char('k'); }, true},
      {"a word typed", [](Screen& s) { s.put_run("kyllä"); }, true},
      {"the cursor moved back", [](Screen& s) { s.cursor_column -= 1; }, false},
      {"a character typed elsewhere too",
       [](Screen& s) {
         // The cursor is put back after the x in row 2, so it ends just where typing the k alone
         // would leave it. Only the changed cell in row 2 tells this case from typing.
         s.put_char('k');
         const int row = s.cursor_row;
         const int column = s.cursor_column;
         s.cursor_row = 2;
         s.cursor_column = 1;
         s.put_char('x');
         s.cursor_row = row;
         s.cursor_column = column;
       },
       false},
  };
  for (const auto& c : cases) {
    Screen screen = before;
    c.change(screen);
    const FrameContext context{&screen, screen.height, screen.width, TerminalCapabilities{}, false, nullptr, nullptr};
    Draft start = draft_showing(before);
    EXPECT_EQ(FrameWriter(context, start).types_at_cursor(), c.typing) << c.what;
  }
}

}  // namespace
