// The answer line under edit, the editor that changes it key by key and keeps
// it shown on the Screen, and the rules that take the answer out of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace console {

constexpr int kMaxLineLength = 255;
constexpr int kMaxRunLength = 16;
constexpr int kTabWidth = 8;

// The line under edit. Invariants: chars.size() <= kMaxLineLength, no code 0
// in chars, 0 <= cursor <= length().
struct InputLine {
  std::string chars;
  int cursor = 0;
  bool insert_mode = false;

  int length() const { return static_cast<int>(chars.size()); }
};

// What a key did to the line, for the console to act on.
struct EditOutcome {
  bool finished = false;  // Enter: the line is done
  bool broken = false;    // Ctrl+C or Ctrl+Break: the program is to be broken off
  bool beep = false;      // the terminal bell is to sound
};

// Edits one InputLine shown on a Screen. The line starts at the screen cursor
// as it stands when the editor is made (right after the prompt). Invariant
// between keys: the screen shows exactly `line().chars` from the start cell on,
// running on over the following rows, and the screen cursor stands on the cell
// of `line().cursor` (column 1 of the next row, never width + 1).
class LineEditor {
 public:
  explicit LineEditor(Screen& screen);

  // Applies one key. Character keys are entered as a run of one.
  EditOutcome press(const Key& key);
  // Enters a run of 1 to kMaxRunLength characters gathered from waiting keys,
  // with one screen update; a run that would pass kMaxLineLength is refused
  // whole with one beep.
  EditOutcome enter_run(std::string_view codes);
  // Puts the screen cursor after the last character of the line, as when the
  // input ends before the line was finished. When that character fills its
  // row the cursor is left at column width + 1, so the next put_char or
  // new_line goes on at the next row; no key may follow.
  void move_screen_cursor_to_end();

  const InputLine& line() const { return line_; }

 private:
  // A screen place: column width + 1 stands for the deferred move to column 1
  // of the next row.
  struct Place {
    int row;
    int column;
  };

  // Enters `run` at the cursor, or refuses it whole with a beep when the line
  // would pass kMaxLineLength.
  EditOutcome enter_codes(std::string_view run);
  // The place of line position `position` (0 to length): `position` cells
  // after the start cell; the place right after a character in column width
  // is given as column width + 1 of that character's row.
  Place place_of(int position) const;
  // put_char, keeping start_row_ right when the write scrolls the window.
  void put_glyph(std::uint8_t code);
  // Writes the line again from `first` on, blanks the cells from the new end
  // up to `old_length`, then puts the screen cursor on the edit cursor.
  void show_from(int first, int old_length);
  // Puts the screen cursor on the cell of the edit cursor; a cursor that would
  // stand at column width + 1 is carried to column 1 of the next row by
  // writing the character under it (or a blank at the end) once more.
  void place_screen_cursor();

  Screen& screen_;
  InputLine line_;
  // The cell of line position 0. Invariant: 1 <= start_column_ <= width;
  // start_row_ moves up by one whenever the line's own output scrolls the
  // window.
  int start_row_;
  int start_column_;
  friend class LineEditorTestPeer;
};

// The answer that the answer rules take out of a finished line, or nothing
// when the line is refused ("Redo from start").
std::optional<std::string> answer_from_line(std::string_view chars);

}  // namespace console
