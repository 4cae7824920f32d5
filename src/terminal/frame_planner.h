// The planner of a frame: which way of drawing it to take. Each way (draw
// only the changes; scroll the window or the terminal first; clear first) is
// drawn into a draft of its own from the same start, by the rules of
// FrameWriter, asking the cost model (drawing_costs.h) what each step costs
// on this terminal; the renderer sends the draft of the fewest bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "terminal/control_sequences.h"
#include "terminal/drawing_costs.h"
#include "terminal/renderer.h"

namespace terminal::planning {

using console::Cell;
using console::CursorForm;
using console::Screen;
using Pen = Renderer::Pen;
using Shown = Renderer::Shown;
using PackedCell = Renderer::PackedCell;

using sequences::kBeginSynchronizedUpdate;
using sequences::kEndSynchronizedUpdate;
using sequences::kHideCursor;
using sequences::kRestoreCursor;
using sequences::kSaveCursor;
using sequences::kShowCursor;

// Fewer cells than this to blank never pay for a clear of the whole grid.
constexpr int kFewCells = 8;
// A frame larger than this may reach the terminal in more than one piece (a
// pseudo-terminal passes writes on in pieces of 2 KiB, a network in packets
// of about 1.4 KiB), so its drawing may be seen half done.
constexpr std::size_t kLargeFrameBytes = 1024;
// A jump of the cursor over more rows than this, once a frame has begun to
// draw, would show the mark of a half-drawn frame away from the text being
// drawn (the key bar and back, a scroll region's home and back). A frame
// that draws down the screen as text is printed, or along the rows of an
// answer, jumps less.
constexpr int kNearRows = 2;

// A cell code whose glyph is the blank: code 0 and the space.
inline bool is_blank(std::uint8_t code) { return code == ' ' || code == 0; }

inline PackedCell packed(Cell cell) { return static_cast<PackedCell>(cell.code | cell.attribute << 8); }

// A blank in PC background `background`, as erasing leaves it.
inline PackedCell packed_blank(int background) {
  return packed(Cell{' ', static_cast<std::uint8_t>(background << 4)});
}

// What a cell looks like, packed: blanks look alike whatever their foreground
// and blink, only their background counts, and are a space. No look is
// Shown::kUnknownCell, since a cell of code 0 looks like a space.
inline PackedCell look_of(Cell cell) {
  return is_blank(cell.code) ? packed_blank(background_of(cell.attribute)) : packed(cell);
}

// Whether the terminal cell, shown as its look, shows what `want` asks for.
inline bool looks_same(Cell want, PackedCell shown) { return look_of(want) == shown; }

using sequences::background_parameter;
using sequences::cursor_position;
using sequences::kLineFeed;
using sequences::select_graphic_rendition;


// Where in a draft's bytes the cursor last stood on the mark's cell, and the
// pen then: a DECSC there may spare the way back to the mark.
struct MarkPass {
  std::size_t offset;
  Pen pen;
};

// One way of drawing a frame, planned but not yet sent: the drawing's bytes
// in the order they go out, what the terminal shows after them, and the
// sequences that are decided only once the drawing is known, with where they
// go: synchronized output around it all, CSI ? 25 l before the drawing, DECSC
// where the cursor passed the mark. Ways to one frame are drafts copied from
// one start; copying a draft copies no writer.
struct Draft {
  Shown shown;
  std::string bytes;
  // Whether the rows that are as they were at the last frame still show what
  // they want: until the drawing moves or erases cells other than by writing
  // them.
  bool rows_as_last_frame = true;
  int moves = 0;            // cursor moves so far in this frame
  bool jumped_far = false;  // a move after the first went over more than kNearRows rows
  std::optional<MarkPass> mark_pass;
  bool guarded = false;       // held from view, by synchronized output or by hiding the mark
  bool hide_first = false;    // CSI ? 25 l before the drawing
  bool save_at_mark = false;  // DECSC at mark_pass->offset

  // Whether the frame goes out wrapped in synchronized output.
  bool wrapped(bool synchronized) const { return synchronized && guarded; }

  // The bytes emit() sends.
  std::size_t size(bool synchronized) const {
    return bytes.size() + (wrapped(synchronized) ? kBeginSynchronizedUpdate.size() + kEndSynchronizedUpdate.size() : 0) +
           (hide_first ? kHideCursor.size() : 0) + (save_at_mark ? kSaveCursor.size() : 0);
  }

  // The frame as it is sent: every part once, in order. Its own bytes
  // where nothing goes around or into them.
  std::string emit(bool synchronized) && {
    const bool wrap = wrapped(synchronized);
    if (!wrap && !hide_first && !save_at_mark) return std::move(bytes);
    std::string out;
    out.reserve(size(synchronized));
    if (wrap) out += kBeginSynchronizedUpdate;
    if (hide_first) out += kHideCursor;
    const std::size_t split = save_at_mark ? mark_pass->offset : bytes.size();
    out.append(bytes, 0, split);
    if (save_at_mark) out += kSaveCursor;
    out.append(bytes, split, std::string::npos);
    if (wrap) out += kEndSynchronizedUpdate;
    return out;
  }
};

// What every way of drawing one frame shares: the screen it brings the
// terminal to, the terminal, and which rows of the Screen are as they were at
// the last frame (nonzero: the same; null: not known), which show what they
// want and need no comparing while the draft's rows_as_last_frame holds.
struct FrameContext {
  const Screen* screen;
  int terminal_rows;
  int terminal_columns;
  TerminalCapabilities capabilities;
  bool synchronized_output;
  const std::vector<std::uint8_t>* unchanged_rows;
  const GlyphEncoder* glyphs;  // the bytes each glyph is sent as
};

// A way of drawing a frame: what the drawing begins with, before it sends
// the cells that still differ.
struct Way {
  enum class Opening : std::uint8_t {
    none,
    scroll_window,    // `amount`: rows to scroll the text window up by
    scroll_terminal,  // `amount`: rows to scroll the whole terminal up by
    clear_grid,       // `amount`: the PC background to erase in
  };
  Opening opening = Opening::none;
  int amount = 0;
};

// The ways worth trying for one frame, in the order they are tried.
struct Ways {
  std::array<Way, 4> list;
  std::size_t count = 0;
  void add(Way way) { list[count++] = way; }
};

// The rules that turn a Screen and what the terminal shows into bytes,
// applied to one draft: made afresh for each, it changes nothing but that
// draft.
class FrameWriter {
 public:
  FrameWriter(const FrameContext& context, Draft& draft)
      : costs_(context.capabilities, context.glyphs),
        screen_(context.screen),
        terminal_rows_(context.terminal_rows),
        terminal_columns_(context.terminal_columns),
        capabilities_(context.capabilities),
        synchronized_output_(context.synchronized_output),
        unchanged_rows_(context.unchanged_rows),
        draft_(draft),
        shown_(draft.shown),
        out_(draft.bytes) {}

  // The ways to try for this frame, after the frame's start (`valid`: the
  // terminal was known at the start; `fits_exactly`: the grid covers it).
  // Drawing only the changes comes first; a scroll that matches most rows,
  // and a clear when many cells want one blank, may cost fewer bytes.
  Ways ways(bool valid, bool fits_exactly) const {
    Ways ways;
    ways.add(Way{});
    if (const int shift = best_scroll(); shift > 0) {
      ways.add(Way{Way::Opening::scroll_window, shift});
      if (can_scroll_terminal() && can().line_feed) ways.add(Way{Way::Opening::scroll_terminal, shift});
    }
    if (valid && fits_exactly && capabilities_.background_color_erase &&
        (can().erase_display || can().erase_below) && changes_more_than(kFewCells)) {
      if (const int background = dominant_blank_background();
          background >= 0 && cells_to_blank(background) > kFewCells) {
        ways.add(Way{Way::Opening::clear_grid, background});
      }
    }
    return ways;
  }

  // Draws the whole frame the way `way` says: its opening, every cell that
  // still differs, the guard against a half-drawn frame, the cursor.
  void draw(const Way& way) {
    switch (way.opening) {
      case Way::Opening::none:
        break;
      case Way::Opening::scroll_window:
        scroll_window(way.amount);
        break;
      case Way::Opening::scroll_terminal:
        scroll_terminal(way.amount);
        break;
      case Way::Opening::clear_grid:
        clear_grid(way.amount);
        break;
    }
    draw_changes();
    guard_drawing();
    place_cursor();
  }

  // Whether the frame only writes one run of cells on the cursor's row, from
  // the shown cursor on, and wants the cursor, in the same form, right after
  // that run: typing at the cursor.
  bool types_at_cursor() const {
    if (shown_.cursor_visible != true || shown_.cursor_form != screen_->cursor_form ||
        screen_->cursor_form == CursorForm::hidden) {
      return false;
    }
    const int row = shown_.cursor_row;
    const int first = shown_.cursor_column;
    const int after = screen_->cursor_column;
    if (row < 1 || row != screen_->cursor_row || first < 1 || after <= first ||
        after > std::min(screen_->width, shown_.columns)) {
      return false;
    }
    for (int r = 1; r <= shown_.rows; ++r) {
      if (r != row && row_unchanged(r)) continue;
      for (int c = 1; c <= shown_.columns; ++c) {
        if (r == row && c >= first && c < after) continue;
        if (changed(r, c)) return false;
      }
    }
    return true;
  }

  // SGR 0 and ED 2 (CSI 2 J), or where the terminal lists no ED 2, CUP home
  // and ED 0: the terminal is blank, in PC `background` (0-7; only where the
  // grid covers the terminal exactly and erasing fills in the pen's
  // background), else (-1) in its own colours, where nothing of it is known
  // to match the grid.
  void reset_terminal(int background) {
    draft_.rows_as_last_frame = false;
    Pen pen;
    if (background >= 0) pen.background = swap_red_blue(background);
    // SGR 0, then the background: the empty first parameter is the reset.
    out_ += select_graphic_rendition(background >= 0 ? ";" + background_parameter(pen.background) : std::string());
    shown_.pen = pen;
    std::fill(shown_.cells.begin(), shown_.cells.end(),
              background >= 0 ? packed_blank(background) : Shown::kUnknownCell);
    if (can().erase_display) {
      out_ += sequences::kEraseDisplay;
      shown_.cursor_row = 0;
      shown_.cursor_column = 0;
      return;
    }
    out_ += cursor_position(1, 1);
    out_ += sequences::kEraseBelow;
    shown_.cursor_row = 1;
    shown_.cursor_column = 1;
  }

  // The PC background of the blank that most visible cells want, when at
  // least half of them want one; else -1.
  int dominant_blank_background() const {
    std::array<int, 8> counts{};
    for (int row = 1; row <= shown_.rows; ++row) {
      for (int column = 1; column <= shown_.columns; ++column) {
        const Cell cell = want(row, column);
        if (is_blank(cell.code)) ++counts[background_of(cell.attribute)];
      }
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    if (*most * 2 < shown_.rows * shown_.columns) return -1;
    return static_cast<int>(most - counts.begin());
  }

 private:
  // Whether more than `cells` visible cells differ.
  bool changes_more_than(int cells) const {
    int count = 0;
    for (int row = 1; row <= shown_.rows; ++row) {
      for (int column = next_changed(row, 1); column <= shown_.columns; column = next_changed(row, column + 1)) {
        if (++count > cells) return true;
      }
    }
    return false;
  }

  // How many cells want a blank in `background` and do not show one yet: what
  // a clear could save. A clear costs its own bytes and the redrawing of every
  // other cell, so it is not tried for a few.
  int cells_to_blank(int background) const {
    int count = 0;
    for (int row = 1; row <= shown_.rows; ++row) {
      for (int column = 1; column <= shown_.columns; ++column) {
        const Cell cell = want(row, column);
        if (is_blank(cell.code) && background_of(cell.attribute) == background &&
            !looks_same(cell, shown_at(row, column))) {
          ++count;
        }
      }
    }
    return count;
  }

  // Erases the whole terminal in `background`: only for a terminal of
  // exactly the grid's size. By ED 2 where the cursor stands, or by ED 0
  // (CSI J) after a move home, whichever reaches the first cell to draw
  // after it in fewer bytes.
  void clear_grid(int background) {
    draft_.rows_as_last_frame = false;
    set_pen(pen_of(static_cast<std::uint8_t>(background << 4)), true);
    int first_row = 1;
    int first_column = 1;
    while (first_row <= shown_.rows && is_blank(want(first_row, first_column).code) &&
           background_of(want(first_row, first_column).attribute) == background) {
      if (++first_column > shown_.columns) {
        first_column = 1;
        ++first_row;
      }
    }
    const int row = std::min(first_row, shown_.rows);
    const std::size_t by_ed2 = 4 + costs_.motion(shown_.cursor_row, shown_.cursor_column, row, first_column).size();
    const std::size_t by_ed0 = costs_.motion(shown_.cursor_row, shown_.cursor_column, 1, 1).size() + 3 +
                               costs_.motion(1, 1, row, first_column).size();
    if (!can().erase_display || (can().erase_below && by_ed0 < by_ed2)) {
      move_to(1, 1);
      out_ += sequences::kEraseBelow;  // from home: the whole terminal
    } else {
      out_ += sequences::kEraseDisplay;
    }
    std::fill(shown_.cells.begin(), shown_.cells.end(), packed_blank(background));
  }

  // The visible rows of the text window that a scroll region can move.
  std::pair<int, int> window_rows() const {
    return {screen_->window_top, std::min(screen_->window_bottom, shown_.rows)};
  }

  // The upward shift of the window's rows under which the most rows match
  // what the terminal shows whole (then the most cells), when more than half
  // of the moved rows do; else 0. Whether it saves bytes is found by
  // drawing that way.
  int best_scroll() const {
    const auto [top, bottom] = window_rows();
    if (top < 1 || bottom - top < 1) return 0;
    // Line feeds that scroll the whole terminal would hit its bottom row.
    if (!can().scroll_up && top == 1 && bottom == terminal_rows_) return 0;
    // A window that is not the whole terminal scrolls in a scroll region, by
    // SU or line feeds.
    if (!can().scroll_region && (top > 1 || bottom < terminal_rows_)) return 0;
    if (!can().scroll_up && !can().line_feed) return 0;
    // A scroll pays only when at least two rows of the window change.
    int changed_rows = 0;
    for (int row = top; row <= bottom && changed_rows < 2; ++row) {
      if (next_changed(row, 1) <= shown_.columns) ++changed_rows;
    }
    if (changed_rows < 2) return 0;
    // The window's cells as they look, wanted and shown, so that looking the
    // same is being equal: each shift compares them many times over.
    const std::size_t columns = static_cast<std::size_t>(shown_.columns);
    std::vector<PackedCell> wanted_looks;
    std::vector<PackedCell> shown_looks;
    wanted_looks.reserve(static_cast<std::size_t>(bottom - top + 1) * columns);
    shown_looks.reserve(wanted_looks.capacity());
    for (int row = top; row <= bottom; ++row) {
      for (int column = 1; column <= shown_.columns; ++column) {
        wanted_looks.push_back(look_of(want(row, column)));
        shown_looks.push_back(shown_at(row, column));
      }
    }
    const int window_top = top;
    auto wanted_row = [&wanted_looks, window_top, columns](int row) {
      return wanted_looks.cbegin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row - window_top) * columns);
    };
    auto shown_row = [&shown_looks, window_top, columns](int row) {
      return shown_looks.cbegin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row - window_top) * columns);
    };
    const PackedCell blank = scrolled_in_blank(shown_.pen);
    const auto row_length = static_cast<std::ptrdiff_t>(columns);
    int best_shift = 0;
    std::pair<int, int> best{0, 0};  // whole rows, cells
    for (int shift = 1; shift <= bottom - top; ++shift) {
      int whole_rows = 0;
      for (int row = top; row + shift <= bottom; ++row) {
        whole_rows += std::equal(wanted_row(row), wanted_row(row) + row_length, shown_row(row + shift)) ? 1 : 0;
      }
      if (whole_rows * 2 <= bottom - top + 1 - shift) continue;
      std::pair<int, int> score{whole_rows, 0};
      for (int row = top; row <= bottom; ++row) {
        const auto first = wanted_row(row);
        if (row + shift > bottom) {
          score.second += static_cast<int>(std::count(first, first + row_length, blank));
          continue;
        }
        const auto after = shown_row(row + shift);
        for (std::ptrdiff_t column = 0; column < row_length; ++column) {
          score.second += first[column] == after[column] ? 1 : 0;
        }
      }
      if (score > best) {
        best = score;
        best_shift = shift;
      }
    }
    return best_shift;
  }

  // Scrolls the window's visible rows up by `count` inside a scroll region
  // (DECSTBM, which homes the cursor), by SU or by line feeds at the region's
  // bottom, then resets the region. Rows beyond the grid scroll too, so they
  // take in blanks in the terminal's own background.
  void scroll_window(int count) {
    const auto [top, bottom] = window_rows();
    draft_.rows_as_last_frame = false;
    if (shown_.columns < terminal_columns_) set_pen(Pen{}, true);
    const bool by_line_feeds = !can().scroll_up;
    const bool region = top > 1 || bottom < terminal_rows_;
    if (region) {
      out_ += sequences::scroll_region(top, bottom, terminal_rows_);
      home_cursor();
    }
    if (by_line_feeds) {
      move_to(bottom, 1);
      out_.append(static_cast<std::size_t>(count), kLineFeed);  // at the region's bottom: scrolls it
      // With the terminal's own CR LF translation the column is 1 either way.
    } else {
      out_ += sequences::scroll_up(count);
    }
    if (region) {
      out_ += sequences::kWholeScrollRegion;
      home_cursor();
    }
    shift_shown_rows(top, bottom, count);
  }

  // Whether line feeds at the terminal's bottom row move the window's rows
  // as a scroll region would: the window starts at the top and the grid's
  // visible rows reach the terminal's bottom. The rows below the window
  // move with it; the frame redraws what they should show.
  bool can_scroll_terminal() const {
    return screen_->window_top == 1 && shown_.rows == terminal_rows_ && shown_.rows > 1;
  }

  // Scrolls the whole terminal up by `count` lines by line feeds at its
  // bottom row; what scrolls in beyond the grid's columns must be the
  // terminal's own blank, so the pen's background is the default there.
  void scroll_terminal(int count) {
    draft_.rows_as_last_frame = false;
    if (shown_.columns < terminal_columns_) set_pen(Pen{}, true);
    // Column 1, so that the column is known whether or not the terminal
    // adds a CR to each LF.
    move_to(shown_.rows, 1);
    out_.append(static_cast<std::size_t>(count), kLineFeed);  // at the bottom row: scrolls the terminal
    shift_shown_rows(1, shown_.rows, count);
  }

  // What a scroll of rows `top` to `bottom` up by `count` leaves shown: the
  // rows below moved up, the rows that came in blank in the pen's background.
  void shift_shown_rows(int top, int bottom, int count) {
    const PackedCell blank = scrolled_in_blank(shown_.pen);
    for (int row = top; row <= bottom; ++row) {
      for (int column = 1; column <= shown_.columns; ++column) {
        shown_at(row, column) = row + count <= bottom ? shown_at(row + count, column) : blank;
      }
    }
  }

  // The cell that a scroll brings into the window's bottom rows: a blank in
  // the pen's background, which is the terminal's own (and so unknown) when
  // rows reach beyond the grid or the terminal lacks bce.
  PackedCell scrolled_in_blank(const Pen& pen) const {
    if (shown_.columns < terminal_columns_ || pen.background < 0 ||
        !capabilities_.background_color_erase) {
      return Shown::kUnknownCell;
    }
    return packed_blank(swap_red_blue(pen.background));
  }

  // Sends every visible cell that differs, row by row, left to right.
  void draw_changes() {
    note_mark_pass();
    for (int row = 1; row <= shown_.rows; ++row) {
      for (int column = next_changed(row, 1); column <= shown_.columns;
           column = next_changed(row, column)) {
        const Cell cell = want(row, column);
        bridge_gap(row, column, pen_of(cell.attribute), is_blank(cell.code));
        move_to(row, column);
        if (is_blank(want(row, column).code)) {
          column = draw_blank_run(row, column);
        } else {
          put_cell(row, column);
          ++column;
        }
      }
    }
  }

  // After the cells are drawn: when a half-drawn frame could be seen with
  // the mark away from the text being drawn (a large frame, or one whose
  // cursor jumps far once drawing has begun, the last move to the mark
  // included), holds the drawing from view: in synchronized output when the
  // terminal has it, else with the mark hidden before the first byte.
  void guard_drawing() {
    if (out_.empty()) return;
    const bool last_jump_far = draft_.moves > 0 && shown_.cursor_row > 0 &&
                               wanted_cursor_column(screen_->cursor_row) > 0 &&
                               std::abs(screen_->cursor_row - shown_.cursor_row) > kNearRows;
    if (out_.size() <= kLargeFrameBytes && !draft_.jumped_far && !last_jump_far) return;
    draft_.guarded = true;
    // A terminal that lists no way to hide its cursor shows it moving.
    if (synchronized_output_ || !can().hide_cursor) return;
    // place_cursor() shows the mark again.
    draft_.hide_first = shown_.cursor_visible != false;
    shown_.cursor_visible = false;
  }

  // Leaves the cursor as the screen wants it: hidden, or shown on its cell in
  // its form. A cursor off the visible part of the grid stays hidden; one
  // that the terminal cannot hide stays where the drawing left it.
  void place_cursor() {
    const int column = wanted_cursor_column(screen_->cursor_row);
    if (column == 0) {
      if (!can().hide_cursor) return;
      if (shown_.cursor_visible != false) out_ += kHideCursor;
      shown_.cursor_visible = false;
      return;
    }
    const int row = screen_->cursor_row;
    // The cells before the mark may be cheaper to write than a move over
    // them; a DECSC where the cursor passed the mark and a DECRC now may be
    // cheaper than both.
    const std::size_t by_motion = std::min(plan_bridge(row, column, std::nullopt, false).first,
                                           costs_.motion(shown_.cursor_row, shown_.cursor_column, row, column).size());
    // DECRC onto the cell where the cursor waits for a wrap would leave it
    // waiting in some terminals and not in others.
    const bool may_wait_on_mark = shown_.cursor_row == row && shown_.cursor_column == 0;
    if (can().save_restore && draft_.mark_pass && !may_wait_on_mark && by_motion > kSaveCursor.size() + kRestoreCursor.size()) {
      draft_.save_at_mark = true;
      out_ += kRestoreCursor;
      shown_.pen = draft_.mark_pass->pen;
      shown_.cursor_row = row;
      shown_.cursor_column = column;
    } else {
      bridge_gap(row, column, std::nullopt, false);
      move_to(row, column);
    }
    if (shown_.cursor_form != screen_->cursor_form) {
      out_ += costs_.cursor_form(screen_->cursor_form);
      shown_.cursor_form = screen_->cursor_form;
    }
    // The mark has the colour of the text in its cell.
    set_cursor_color(want(row, column).attribute & 15);
    if (shown_.cursor_visible != true && can().hide_cursor) out_ += kShowCursor;
    shown_.cursor_visible = true;
  }

  // Gives the mark PC colour `colour` where the terminal can colour it.
  void set_cursor_color(int colour) {
    if (!capabilities_.cursor_color || shown_.cursor_color == colour) return;
    out_ += DrawingCosts::cursor_colour(colour);
    shown_.cursor_color = colour;
  }

  Cell want(int row, int column) const { return screen_->cell(row, column); }
  const DrawingCapabilities& can() const { return costs_.can(); }
  Pen pen_of(std::uint8_t attribute) const { return costs_.pen_of(attribute); }

  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * shown_.columns + (column - 1);
  }
  PackedCell shown_at(int row, int column) const { return shown_.cells[index(row, column)]; }
  PackedCell& shown_at(int row, int column) { return shown_.cells[index(row, column)]; }

  bool changed(int row, int column) const { return !looks_same(want(row, column), shown_at(row, column)); }

  bool row_unchanged(int row) const {
    return draft_.rows_as_last_frame && unchanged_rows_ != nullptr &&
           (*unchanged_rows_)[static_cast<std::size_t>(row - 1)] != 0;
  }

  // The first column from `column` on whose cell differs; columns + 1 if none.
  int next_changed(int row, int column) const {
    if (row_unchanged(row)) return shown_.columns + 1;
    while (column <= shown_.columns && !changed(row, column)) ++column;
    return column;
  }

  // The column where the frame leaves the mark shown, if on `row`; else 0.
  int wanted_cursor_column(int row) const {
    const int column = std::min(screen_->cursor_column, screen_->width);
    const bool visible = screen_->cursor_form != CursorForm::hidden && row == screen_->cursor_row &&
                         row >= 1 && row <= shown_.rows && column >= 1 && column <= shown_.columns;
    return visible ? column : 0;
  }

  // Counts a move of the cursor to `row`: the first of a frame goes where
  // drawing begins; a later one over more than kNearRows rows is far.
  void note_move(int row) {
    if (draft_.moves > 0 && (shown_.cursor_row < 1 || std::abs(row - shown_.cursor_row) > kNearRows)) {
      draft_.jumped_far = true;
    }
    ++draft_.moves;
  }

  void home_cursor() {
    note_move(1);
    shown_.cursor_row = 1;
    shown_.cursor_column = 1;
  }

  void set_pen(const Pen& want_pen, bool background_only) {
    auto [bytes, pen] = costs_.pen_change(shown_.pen, want_pen, background_only);
    out_ += bytes;
    shown_.pen = pen;
  }

  void move_to(int row, int column) {
    if (shown_.cursor_row == row && shown_.cursor_column == column) return;
    note_move(row);
    out_ += costs_.motion(shown_.cursor_row, shown_.cursor_column, row, column);
    shown_.cursor_row = row;
    shown_.cursor_column = column;
    note_mark_pass();
  }

  // Notes where in the bytes the cursor stands on the mark's cell, and the
  // pen then, for a DECSC there.
  void note_mark_pass() {
    if (shown_.cursor_row < 1 || shown_.cursor_column < 1 ||
        shown_.cursor_column != wanted_cursor_column(shown_.cursor_row)) {
      return;
    }
    draft_.mark_pass = MarkPass{out_.size(), shown_.pen};
  }

  // The cursor column after writing into `column`. After the terminal's last
  // column the cursor may wait there for a wrap: counted as not known.
  int column_after(int column) const { return column >= terminal_columns_ ? 0 : column + 1; }

  // Writes the wanted cell at the cursor, which stands on it.
  void put_cell(int row, int column) {
    const Cell cell = want(row, column);
    const bool wraps_at_once = !can().wraps_late && column >= terminal_columns_;
    if (wraps_at_once && row >= terminal_rows_) {
      put_bottom_right_cell(row, column);
      return;
    }
    set_pen(pen_of(cell.attribute), is_blank(cell.code));
    out_ += costs_.glyph(cell.code);
    shown_at(row, column) = look_of(cell);
    shown_.cursor_column = column_after(column);
    // On the next row now: known to the terminal, counted as not known here.
    if (wraps_at_once) shown_.cursor_row = 0;
    note_mark_pass();
  }

  // Writes the bottom-right cell, with the cursor on it, on a terminal that
  // would scroll after it: the cell's glyph is written one column to the
  // left, pushed right by an inserted blank (ICH), and the cell before it
  // written again. A terminal that cannot insert keeps the cell as it is;
  // it counts as drawn, so that no later frame tries again.
  void put_bottom_right_cell(int row, int column) {
    const Cell cell = want(row, column);
    shown_at(row, column) = look_of(cell);
    if (!can().insert_characters || column < 2) return;
    const std::string back = costs_.motion(row, column, row, column - 1);
    out_ += back;
    set_pen(pen_of(cell.attribute), is_blank(cell.code));
    out_ += costs_.glyph(cell.code);
    out_ += costs_.motion(row, column, row, column - 1);
    out_ += sequences::insert_characters(1);
    const Cell before = want(row, column - 1);
    set_pen(pen_of(before.attribute), is_blank(before.code));
    out_ += costs_.glyph(before.code);
    shown_at(row, column - 1) = look_of(before);
    shown_.cursor_row = row;
    shown_.cursor_column = column;
    note_mark_pass();
  }

  // The bytes that write the wanted cells of `row` from `first` up to
  // `column` (not included) in pen `pen`, then change the pen for a cell
  // that wants `target_pen` there (none: no cell is drawn there).
  std::size_t rewrite_cost(int row, int first, int column, Pen pen, const std::optional<Pen>& target_pen,
                           bool target_blank) const {
    std::size_t bytes = 0;
    for (int gap = first; gap < column; ++gap) {
      const Cell cell = want(row, gap);
      auto [change, after] = costs_.pen_change(pen, pen_of(cell.attribute), is_blank(cell.code));
      bytes += change.size() + costs_.glyph(cell.code).size();
      pen = after;
    }
    if (target_pen) bytes += costs_.pen_change(pen, *target_pen, target_blank).first.size();
    return bytes;
  }

  // Before drawing at `column` of `row` (or placing the mark there, with no
  // `target_pen`): rewrites the cells before it when that costs fewer bytes
  // than a move over them, from the cursor on when it stands earlier on the
  // row, or from column 1 (reached by CR, CR LF, RI CR). Gaps wider than the
  // longest move (CUP) are never cheaper and are not looked at.
  void bridge_gap(int row, int column, const std::optional<Pen>& target_pen, bool target_blank) {
    const int first = plan_bridge(row, column, target_pen, target_blank).second;
    if (first == 0) return;
    move_to(row, first);
    for (int gap = first; gap < column; ++gap) put_cell(row, gap);
  }

  // What bridge_gap() would do: the bytes it takes to reach `column` with
  // the target's pen, and the column its rewrite starts at (0: none, a move).
  std::pair<std::size_t, int> plan_bridge(int row, int column, const std::optional<Pen>& target_pen,
                                          bool target_blank) const {
    const std::string jump_motion = costs_.motion(shown_.cursor_row, shown_.cursor_column, row, column);
    std::size_t best =
        jump_motion.size() + (target_pen ? costs_.pen_change(shown_.pen, *target_pen, target_blank).first.size() : 0);
    if (shown_.cursor_row < 1 || jump_motion.empty()) return {best, 0};
    int best_first = 0;
    auto consider = [&](int first) {
      const std::string to_first = costs_.motion(shown_.cursor_row, shown_.cursor_column, row, first);
      if (to_first.size() + static_cast<std::size_t>(column - first) >= best) return;
      const std::size_t bytes =
          to_first.size() + rewrite_cost(row, first, column, shown_.pen, target_pen, target_blank);
      if (bytes < best) {
        best = bytes;
        best_first = first;
      }
    };
    if (shown_.cursor_row == row && shown_.cursor_column >= 1 && shown_.cursor_column < column) {
      consider(shown_.cursor_column);
    }
    if (column > 1) consider(1);
    return {best, best_first};
  }

  // Draws the changed blanks of the run of wanted blanks in one background
  // that starts at the cursor's `column`: as spaces, or erased by ECH
  // (CSI n X) or, when the run reaches the terminal's right edge, EL (CSI K);
  // erasing leaves the cursor where it is. Without bce always as spaces.
  // Returns the column after them.
  int draw_blank_run(int row, int column) {
    const int background = background_of(want(row, column).attribute);
    int end = column;
    while (end < shown_.columns && is_blank(want(row, end + 1).code) &&
           background_of(want(row, end + 1).attribute) == background) {
      ++end;
    }
    int last = column;
    for (int c = column; c <= end; ++c) {
      if (changed(row, c)) last = c;
    }
    set_pen(pen_of(want(row, column).attribute), true);

    // EL where the run reaches the terminal's edge and the terminal lists
    // it, else ECH where it lists that.
    const bool to_edge = end == shown_.columns && shown_.columns == terminal_columns_ && can().erase_line;
    const std::string erase =
        to_edge ? std::string(sequences::kEraseToLineEnd) : sequences::erase_characters(last - column + 1);
    // Where the cursor goes next on this row: the next change, or the mark.
    int next = next_changed(row, last + 1);
    if (next > shown_.columns) next = wanted_cursor_column(row);
    std::size_t by_spaces = static_cast<std::size_t>(last - column + 1);
    std::size_t by_erase = erase.size();
    if (next > 0) {
      by_spaces += costs_.motion(row, column_after(last), row, next).size();
      by_erase += costs_.motion(row, column, row, next).size();
    }
    const bool listed = to_edge || can().erase_characters;
    if (by_spaces <= by_erase || !capabilities_.background_color_erase || !listed) {
      for (int c = column; c <= last; ++c) put_cell(row, c);
      return last + 1;
    }
    out_ += erase;
    const int erased_to = to_edge ? shown_.columns : last;
    for (int c = column; c <= erased_to; ++c) shown_at(row, c) = packed_blank(background);
    return last + 1;
  }


  DrawingCosts costs_;
  const Screen* screen_;
  int terminal_rows_;
  int terminal_columns_;
  TerminalCapabilities capabilities_;
  bool synchronized_output_;
  const std::vector<std::uint8_t>* unchanged_rows_;  // by row - 1
  Draft& draft_;
  Shown& shown_;     // draft_.shown
  std::string& out_;  // draft_.bytes
};

}  // namespace terminal::planning
