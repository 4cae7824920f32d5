#include "output_bound.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"

namespace bench {

namespace {

using console::Cell;
using console::Screen;

bool is_blank(std::uint8_t code) { return code == ' ' || code == 0; }
int background_of(std::uint8_t attribute) { return (attribute >> 4) & 7; }

// Whether a terminal cell `have` (none: a scrolled-in blank of any
// background) shows `want`.
bool looks_same(Cell want, const std::optional<Cell>& have) {
  if (!have) return is_blank(want.code);
  if (is_blank(want.code) && is_blank(have->code)) {
    return background_of(want.attribute) == background_of(have->attribute);
  }
  return want == *have;
}

// The shortest scroll of `lines` lines: as many line feeds, or one SU (CSI n S).
std::size_t scroll_cost(int lines) {
  const std::size_t su = 3 + (lines == 1 ? 0 : std::to_string(lines).size());
  return std::min(static_cast<std::size_t>(lines), su);
}

// The column the mark stands on: width for the deferred wrap at width + 1.
int mark_column(const Screen& screen) { return std::min(screen.cursor_column, screen.width); }

bool mark_shown(const Screen& screen) { return screen.cursor_form != console::CursorForm::hidden; }

constexpr std::size_t kPenBytes = 4;     // SGR with one two-digit parameter: CSI 4 0 m
constexpr std::size_t kMarkBytes = 6;    // CSI ? 2 5 h / l
constexpr std::size_t kFormBytes = 5;    // DECSCUSR: CSI n SP q
// OSC 12 ; rgb:h/h/h BEL: the shortest name that gives a PC colour exactly
// (X scales one hexadecimal digit to the full range), ended by BEL.
constexpr std::size_t kMarkColourBytes = 15;
constexpr std::size_t kEraseAll = 3;     // CSI J after a move home, or CSI 2 J's shortest kin
constexpr std::size_t kLongestBlank = 3; // ECH or EL: CSI X, CSI K

}  // namespace

OutputBound::Arrangement OutputBound::arrange(const std::vector<std::optional<Cell>>& before,
                                              const Screen& screen, bool cursor_known,
                                              int erase_background) const {
  Arrangement result;
  FrameBound& bound = result.bound;
  struct Run {
    int row;
    int first;
    int last;
  };
  std::vector<Run> runs;
  std::vector<int> glyph_pens;
  std::vector<int> blank_backgrounds;
  for (int row = 1; row <= screen.height; ++row) {
    int blank_length = 0;
    int blank_background = -1;
    auto end_blank_run = [&] {
      if (blank_length > 0) bound.blanks += std::min<std::size_t>(blank_length, kLongestBlank);
      blank_length = 0;
    };
    bool in_run = false;
    for (int column = 1; column <= screen.width; ++column) {
      const Cell want = screen.cell(row, column);
      const std::size_t at = static_cast<std::size_t>(row - 1) * screen.width + (column - 1);
      if (looks_same(want, before[at])) {
        end_blank_run();
        in_run = false;
        continue;
      }
      if (in_run) {
        runs.back().last = column;
      } else {
        runs.push_back({row, column, column});
        in_run = true;
      }
      if (is_blank(want.code)) {
        const int background = background_of(want.attribute);
        if (blank_length > 0 && background != blank_background) end_blank_run();
        blank_background = background;
        ++blank_length;
        blank_backgrounds.push_back(background);
      } else {
        end_blank_run();
        bound.glyphs += console::cp437_glyph_utf8(want.code).size();
        glyph_pens.push_back(want.attribute);
      }
    }
    end_blank_run();
  }

  // Jumps: one to every run, but the first when the cursor may stand at it;
  // one to the mark unless a run ends at it.
  bound.jumps = runs.size();
  const int mark_row = screen.cursor_row;
  const int mark_col = mark_column(screen);
  if (!runs.empty()) {
    const bool first_free =
        !cursor_known || std::any_of(runs.begin(), runs.end(), [&](const Run& run) {
          return shown_ && run.row == shown_->cursor_row && run.first == mark_column(*shown_);
        });
    if (first_free) --bound.jumps;
  }
  if (mark_shown(screen)) {
    const bool reached = std::any_of(runs.begin(), runs.end(), [&](const Run& run) {
      return run.row == mark_row && run.first <= mark_col && mark_col <= run.last + 1;
    });
    const bool stays = runs.empty() && (!cursor_known || (shown_ && shown_->cursor_row == mark_row &&
                                                          mark_column(*shown_) == mark_col));
    if (!reached && !stays) ++bound.jumps;
  }

  // The pens: every full pen a glyph needs, every background a blank needs
  // that no such pen has.
  std::sort(glyph_pens.begin(), glyph_pens.end());
  glyph_pens.erase(std::unique(glyph_pens.begin(), glyph_pens.end()), glyph_pens.end());
  std::sort(blank_backgrounds.begin(), blank_backgrounds.end());
  blank_backgrounds.erase(std::unique(blank_backgrounds.begin(), blank_backgrounds.end()),
                          blank_backgrounds.end());
  result.needs = glyph_pens;
  for (int background : blank_backgrounds) {
    const bool covered = std::any_of(glyph_pens.begin(), glyph_pens.end(),
                                     [&](int pen) { return background_of(static_cast<std::uint8_t>(pen)) == background; });
    if (!covered) result.needs.push_back(kBackgroundOnly | background << 4);
  }
  if (erase_background >= 0 &&
      std::none_of(result.needs.begin(), result.needs.end(),
                   [&](int need) { return (need & 0x70) >> 4 == erase_background; })) {
    result.needs.push_back(kBackgroundOnly | erase_background << 4);
  }
  std::size_t pens = result.needs.size();
  const bool one_free = std::any_of(result.needs.begin(), result.needs.end(), [&](int need) {
    return std::any_of(last_needs_.begin(), last_needs_.end(), [&](int last) {
      if (need & kBackgroundOnly) return (last & 0x70) == (need & 0x70);
      return last == need;  // a background-only pen never holds a glyph's
    });
  });
  if (one_free && pens > 0) --pens;
  bound.colours = pens * kPenBytes;
  return result;
}

FrameBound OutputBound::frame(const Screen& screen, int bells) {
  const std::size_t cells = static_cast<std::size_t>(screen.height) * screen.width;
  const bool visible = mark_shown(screen);
  const bool was_visible = shown_ && mark_shown(*shown_);

  // The cheapest way: the cells as the terminal shows them, each shift of the
  // window's rows, or (first frame) an erase in each background.
  std::optional<Arrangement> best;
  auto consider = [&best](Arrangement arrangement) {
    if (!best || arrangement.bound.total() < best->bound.total()) best = std::move(arrangement);
  };
  std::vector<std::optional<Cell>> before(cells);
  if (!shown_ || shown_->height != screen.height || shown_->width != screen.width) {
    for (int background = 0; background < 8; ++background) {
      std::fill(before.begin(), before.end(), Cell{' ', static_cast<std::uint8_t>(background << 4)});
      // The erase's own background is a pen the frame needs; the cursor is
      // not known (no Screen yet), so the first run is a jump too.
      Arrangement arrangement = arrange(before, screen, true, background);
      arrangement.bound.clear = kEraseAll;
      consider(std::move(arrangement));
    }
  } else {
    for (std::size_t i = 0; i < cells; ++i) before[i] = shown_->cells()[i];
    consider(arrange(before, screen, was_visible, -1));
    const int top = screen.window_top;
    const int bottom = screen.window_bottom;
    for (int lines = 1; lines <= bottom - top; ++lines) {
      std::vector<std::optional<Cell>> scrolled = before;
      for (int row = top; row <= bottom; ++row) {
        for (int column = 1; column <= screen.width; ++column) {
          const std::size_t at = static_cast<std::size_t>(row - 1) * screen.width + (column - 1);
          if (row + lines <= bottom) {
            scrolled[at] = before[at + static_cast<std::size_t>(lines) * screen.width];
          } else {
            scrolled[at] = std::nullopt;
          }
        }
      }
      Arrangement arrangement = arrange(scrolled, screen, was_visible, -1);
      arrangement.bound.scroll = scroll_cost(lines);
      arrangement.bound.scrolled_lines = lines;
      consider(std::move(arrangement));
    }
  }

  Arrangement& chosen = *best;
  if (visible != was_visible) chosen.bound.cursor += kMarkBytes;
  if (visible && (!last_form_ || *last_form_ != screen.cursor_form)) {
    chosen.bound.cursor += kFormBytes;
    last_form_ = screen.cursor_form;
  }
  if (visible) {
    const int colour = screen.cell(screen.cursor_row, mark_column(screen)).attribute & 15;
    if (last_colour_ != colour) chosen.bound.cursor += kMarkColourBytes;
    last_colour_ = colour;
  }
  chosen.bound.bells = static_cast<std::size_t>(bells);
  // The pens the terminal may hold now: a glyph's pen, or one held before
  // with a blank's background.
  if (!chosen.needs.empty()) {
    std::vector<int> pens;
    for (int need : chosen.needs) {
      if (!(need & kBackgroundOnly)) {
        pens.push_back(need);
        continue;
      }
      pens.push_back(need);
      for (int last : last_needs_) pens.push_back((last & ~0x70) | (need & 0x70));
    }
    std::sort(pens.begin(), pens.end());
    pens.erase(std::unique(pens.begin(), pens.end()), pens.end());
    last_needs_ = pens;
  }
  shown_ = screen;
  return chosen.bound;
}

}  // namespace bench
