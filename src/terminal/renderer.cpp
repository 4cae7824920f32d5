#include "terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  if (valid_ && last_cells_.size() == screen.cells().size()) {
    // Rows as they were at the last frame show what they want.
    static_assert(sizeof(Cell) == 2, "a Cell is its code and attribute bytes");
    const std::size_t width = static_cast<std::size_t>(screen.width);
    unchanged_rows_.assign(static_cast<std::size_t>(screen.height), 0);
    for (std::size_t row = 0; row < unchanged_rows_.size(); ++row) {
      unchanged_rows_[row] =
          std::memcmp(&last_cells_[row * width], &screen.cells()[row * width], width * sizeof(Cell)) == 0;
    }
    unchanged_rows = &unchanged_rows_;
  }
  last_cells_ = screen.cells();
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
  Draft best;
  Draft trial;
  best.shown.cells = std::move(spare_cells_[0]);
  trial.shown.cells = std::move(spare_cells_[1]);
  if (valid_ && FrameWriter(context, start).types_at_cursor()) {
    FrameWriter(context, start).draw(Way{});
  } else {
    const Ways ways = FrameWriter(context, start).ways(valid_, fits_exactly);
    for (std::size_t i = 0; i < ways.count; ++i) {
      Draft& draft = i == 0 ? best : trial;
      draft = start;
      FrameWriter(context, draft).draw(ways.list[i]);
      if (i > 0 && trial.size(synchronized_output_) < best.size(synchronized_output_)) std::swap(best, trial);
    }
    chosen = &best;
  }

  valid_ = true;
  shown_ = std::move(chosen->shown);
  Draft& first_other = chosen == &start ? best : start;
  spare_cells_[0] = std::move(first_other.shown.cells);
  spare_cells_[1] = std::move(trial.shown.cells);
  return std::move(*chosen).emit(synchronized_output_);
}

}  // namespace terminal
