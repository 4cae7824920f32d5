#include "terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "console/palette.h"
#include "terminal/control_sequences.h"
#include "terminal/drawing_costs.h"
#include "terminal/frame_planner.h"

namespace terminal {

using console::Cell;
using console::CursorForm;
using console::kPcPalette;
using console::Rgb;
using console::Screen;

using planning::Draft;
using planning::FrameContext;
using planning::FrameWriter;
using planning::Way;
using planning::Ways;
using PackedCell = Renderer::PackedCell;
using Shown = Renderer::Shown;

Renderer::Renderer(int terminal_rows, int terminal_columns)
    : terminal_rows_(terminal_rows), terminal_columns_(terminal_columns) {}

void Renderer::resize(int terminal_rows, int terminal_columns) {
  terminal_rows_ = terminal_rows;
  terminal_columns_ = terminal_columns;
  invalidate();
}

void Renderer::invalidate() { valid_ = false; }

std::string Renderer::frame(const Screen& screen) {
  if (!capabilities_.drawn_mark || screen.cursor_form == CursorForm::hidden) return draw(screen);
  return draw(with_drawn_mark(screen));
}

std::string Renderer::last_frame(const Screen& screen) {
  if (!capabilities_.drawn_mark) return frame(screen);
  marked_ = screen;
  marked_->set_cursor_form(CursorForm::hidden);
  return draw(*marked_);
}

const Screen& Renderer::with_drawn_mark(const Screen& screen) {
  marked_ = screen;
  Screen& marked = *marked_;
  // Insert mode keeps the terminal's own cursor over the mark, in its
  // blinking block: the two take turns on the cell, so the mark blinks.
  marked.set_cursor_form(screen.cursor_form == CursorForm::insert ? CursorForm::insert : CursorForm::hidden);
  const int row = screen.cursor_row;
  const int column = std::min(screen.cursor_column, screen.width);
  if (row < 1 || row > screen.height || column < 1) return marked;
  // A block in the text's colour: the cell's colours swapped, a blank's
  // background the colour typed text takes (a background takes the dark form
  // of a bright colour). Only colours: a glyph that fills the cell's bottom
  // (▄, _) leaves a line behind in some terminals (mlterm) when the mark
  // moves on.
  const Cell cell = screen.cell(row, column);
  const bool blank = cell.code == ' ' || cell.code == 0;
  const std::uint8_t attribute =
      blank ? static_cast<std::uint8_t>((screen.attribute & 0x07) << 4)
            : static_cast<std::uint8_t>((cell.attribute & 0x80) | (cell.attribute & 0x07) << 4 |
                                        (cell.attribute >> 4 & 0x07));
  marked.cursor_row = row;
  marked.cursor_column = column;
  marked.attribute = attribute;
  marked.put_char(cell.code);
  marked.cursor_row = row;
  marked.cursor_column = column;
  return marked;
}

std::string Renderer::draw(const Screen& screen) {
  if (screen.height != grid_rows_ || screen.width != grid_columns_) valid_ = false;
  if (!valid_) {
    grid_rows_ = screen.height;
    grid_columns_ = screen.width;
    std::vector<PackedCell> cells = std::move(shown_.cells);  // its buffer serves again
    shown_ = Shown{};
    shown_.cells = std::move(cells);
    shown_.rows = std::max(0, std::min(screen.height, terminal_rows_));
    shown_.columns = std::max(0, std::min(screen.width, terminal_columns_));
    shown_.cells.assign(static_cast<std::size_t>(shown_.rows) * shown_.columns, Shown::kUnknownCell);
  }

  const std::vector<std::uint8_t>* unchanged_rows = nullptr;
  if (valid_) {
    // Rows whose every visible cell already looks as it wants to need no
    // comparing again in each way of drawing the frame.
    unchanged_rows_.assign(static_cast<std::size_t>(screen.height), 0);
    for (int row = 1; row <= shown_.rows; ++row) {
      const PackedCell* shown = &shown_.cells[static_cast<std::size_t>(row - 1) * shown_.columns];
      bool same = true;
      for (int column = 1; same && column <= shown_.columns; ++column) {
        same = planning::looks_same(screen.cell(row, column), shown[column - 1]);
      }
      unchanged_rows_[static_cast<std::size_t>(row - 1)] = same;
    }
    unchanged_rows = &unchanged_rows_;
  }
  const FrameContext context{&screen,       terminal_rows_,        terminal_columns_,
                             capabilities_, synchronized_output_, unchanged_rows, &glyphs_};
  const bool fits_exactly = terminal_rows_ == screen.height && terminal_columns_ == screen.width;
  Draft start;
  start.shown = std::move(shown_);
  // The first frame clears once: in the background most cells want when the
  // grid covers the terminal and erasing fills in the pen's background, else
  // in the terminal's own.
  if (!valid_) {
    FrameWriter writer(context, start);
    const bool in_background = fits_exactly && capabilities_.background_color_erase && capabilities_.drawing.colors;
    writer.reset_terminal(in_background ? writer.dominant_blank_background() : -1);
  }

  // Each way is drawn into a draft of its own from the same start; the one
  // that sends the fewest bytes is sent. A key typed at the cursor changes
  // one run of cells: nothing beats drawing just that.
  Draft* chosen = &start;
  Draft trial;
  trial.shown.cells = std::move(spare_cells_);
  if (valid_ && FrameWriter(context, start).types_at_cursor()) {
    FrameWriter(context, start).draw(Way{});
  } else {
    // Each way is tried on one spare draft; the cheapest, unless it was the
    // last tried, is drawn again on the start (drawing is deterministic), so
    // that a frame keeps two grids, not three.
    const Ways ways = FrameWriter(context, start).ways(valid_, fits_exactly);
    std::size_t best = 0;
    std::size_t best_size = 0;
    for (std::size_t i = 0; i < ways.count; ++i) {
      trial = start;
      FrameWriter(context, trial).draw(ways.list[i]);
      const std::size_t size = trial.size(synchronized_output_);
      if (i == 0 || size < best_size) {
        best = i;
        best_size = size;
      }
    }
    if (ways.count > 0 && best == ways.count - 1) {
      chosen = &trial;
    } else if (ways.count > 0) {
      FrameWriter(context, start).draw(ways.list[best]);
    }
  }

  valid_ = true;
  shown_ = std::move(chosen->shown);
  spare_cells_ = std::move((chosen == &start ? trial : start).shown.cells);
  return std::move(*chosen).emit(synchronized_output_);
}

}  // namespace terminal
