// A second terminal emulator for the renderer's tests, beside libvterm: a
// small, strict reader of the sequences the renderer sends, which reads the
// points where terminals differ the other way (xterm's): DECSC saves the
// pending wrap and DECRC restores it; every move ends it. Or, as a terminal
// whose description has am without xenl, it wraps as soon as a glyph fills
// the last column, and scrolls after the bottom-right cell. Any byte it does
// not know is a fault, kept in error().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vterm_screen.h"

namespace testterm {

class StrictTerminal {
 public:
  StrictTerminal(int rows, int columns, VtErase erase = VtErase::background_color, bool wraps_at_once = false);

  void feed(std::string_view bytes);
  void resize(int rows, int columns);

  VtCell cell(int row, int column) const { return cells_[index(row, column)]; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The first sequence or byte it did not know; empty while there is none.
  const std::string& error() const { return error_; }

 private:
  struct Saved {
    int row = 1;
    int column = 1;
    VtCell pen;
    bool pending_wrap = false;
  };

  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }
  void put(char32_t glyph);
  void control_sequence(std::string_view body);
  void line_feed();
  void reverse_index();
  void scroll(int top, int bottom, int count);
  void erase(int row, int first_column, int last_column);
  void select_graphic_rendition(const std::vector<int>& parameters);
  void move_to(int row, int column);
  void fail(std::string what);
  VtCell blank() const;

  int rows_;
  int columns_;
  VtErase erase_;
  bool wraps_at_once_;
  std::vector<VtCell> cells_;
  int row_ = 1;
  int column_ = 1;
  bool pending_wrap_ = false;
  bool autowrap_ = true;
  bool cursor_visible_ = true;
  int region_top_ = 1;
  int region_bottom_;
  VtCell pen_;
  Saved saved_;
  std::string error_;
  std::string partial_;  // bytes of a sequence or character cut by the end of a feed
};

}  // namespace testterm
