/*
 * Edits one line of text in place, repaints it on a character-cell screen, and takes an answer out
 * of finished text. press() changes the text and the edit cursor first; after a change of text
 * show_from() repaints from the first changed position, while a mere cursor move goes straight to
 * place_screen_cursor(). Both find their cells through place_of(), counted from the start cell,
 * and write through put_glyph(), which corrects that start cell when the window scrolls.
 */
#include "console/line_editor.h"

#include <algorithm>

namespace console {

namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';

// Word characters of the word moves: ASCII digits and letters only, so ä and
// ö count as separators.
bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether the key lets insert mode end before it acts.
bool switches_insert_off(KeyKind kind) {
  // Insert is left out because its own case toggles the flag: cleared here first, it could only
  // ever be switched on. Characters, Tab, Backspace and Del keep the mode.
  switch (kind) {
    case KeyKind::enter:
    case KeyKind::clear_line:
    case KeyKind::break_key:
    case KeyKind::left:
    case KeyKind::right:
    case KeyKind::home:
    case KeyKind::end:
    case KeyKind::word_left:
    case KeyKind::word_right:
    case KeyKind::delete_to_end:
    case KeyKind::insert_off:
      return true;
    default:
      return false;
  }
}

}  // namespace

LineEditor::LineEditor(Screen& screen) : screen_(screen) {
  if (screen_.cursor_column > screen_.width) {
    // The prompt filled its row: the line starts at column 1 of the next row,
    // and the mark is shown there at once.
    screen_.put_char(kBlank);
    // put_char() went on to column 2, so step back. The start cell is read only after this, so a
    // scroll caused by the blank is already counted.
    --screen_.cursor_column;
  }
  start_row_ = screen_.cursor_row;
  start_column_ = screen_.cursor_column;
}

EditOutcome LineEditor::press(const Key& key) {
  if (key.event == KeyEvent::release) return {};
  if (switches_insert_off(key.kind)) line_.insert_mode = false;

  InputLine& line = line_;
  // Taken before the text changes, so that show_from() knows how far the old text reached.
  const int old_length = line.length();
  switch (key.kind) {
    case KeyKind::character: {
      if (key.code == 0) return {};
      const char run[1] = {static_cast<char>(key.code)};
      return enter_codes(std::string_view(run, 1));
    }
    case KeyKind::enter:
      return EditOutcome{.finished = true};
    case KeyKind::backspace:
      if (line.cursor > 0) {
        --line.cursor;
        line.chars.erase(static_cast<std::size_t>(line.cursor), 1);
        show_from(line.cursor, old_length);
      } else if (old_length > 0) {
        // At position 0 Backspace removes the first character, as Del would there.
        line.chars.erase(0, 1);
        show_from(0, old_length);
      }
      return {};
    case KeyKind::del:
      if (line.cursor < old_length) {
        line.chars.erase(static_cast<std::size_t>(line.cursor), 1);
        show_from(line.cursor, old_length);
      }
      return {};
    case KeyKind::left:
      if (line.cursor > 0) {
        --line.cursor;
        place_screen_cursor();
      }
      return {};
    case KeyKind::right:
      // At the end of the line Right types a blank, so the line grows until enter_codes() refuses
      // it.
      if (line.cursor == old_length) return enter_codes(std::string_view(&kBlank, 1));
      ++line.cursor;
      place_screen_cursor();
      return {};
    case KeyKind::home:
      line.cursor = 0;
      place_screen_cursor();
      return {};
    case KeyKind::end:
      line.cursor = old_length;
      place_screen_cursor();
      return {};
    case KeyKind::word_left: {
      // Skips separators, then the word before them: in "ab, cd" position 6 goes to 4, and 4 goes
      // to 0.
      int position = line.cursor;
      while (position > 0 && !is_word_char(line.chars[position - 1])) --position;
      while (position > 0 && is_word_char(line.chars[position - 1])) --position;
      line.cursor = position;
      place_screen_cursor();
      return {};
    }
    case KeyKind::word_right: {
      // Stops at the start of the next word, or at the end of the line: in "ab, cd" position 0
      // goes to 4, and 4 goes to 6.
      int position = line.cursor;
      while (position < old_length && is_word_char(line.chars[position])) ++position;
      while (position < old_length && !is_word_char(line.chars[position])) ++position;
      line.cursor = position;
      place_screen_cursor();
      return {};
    }
    case KeyKind::delete_to_end:
      line.chars.resize(static_cast<std::size_t>(line.cursor));
      show_from(line.cursor, old_length);
      return {};
    case KeyKind::clear_line:
      line.chars.clear();
      line.cursor = 0;
      show_from(0, old_length);
      return {};
    case KeyKind::insert:
      line.insert_mode = !line.insert_mode;
      return {};
    case KeyKind::tab: {
      // Reaches the next multiple of kTabWidth: position 10 gives 6 blanks, position 16 a full 8.
      // In overwrite mode they replace the characters they pass over.
      const std::string blanks(static_cast<std::size_t>(kTabWidth - line.cursor % kTabWidth),
                               kBlank);
      return enter_codes(blanks);
    }
    case KeyKind::key_bar:
      screen_.toggle_key_bar();
      return {};
    case KeyKind::break_key:
      return EditOutcome{.broken = true};
    case KeyKind::beep:
      return EditOutcome{.beep = true};
    case KeyKind::insert_off:
    case KeyKind::silent:
    case KeyKind::modifier:
      return {};
  }
  return {};
}

EditOutcome LineEditor::enter_run(std::string_view codes) {
  // Zeros are dropped, not refused, and the run is copied only when it holds one. A run of nothing
  // but zeros arrives empty and changes nothing.
  if (std::find(codes.begin(), codes.end(), '\0') == codes.end()) return enter_codes(codes);
  std::string run(codes);
  std::erase(run, '\0');
  return enter_codes(run);
}

EditOutcome LineEditor::enter_codes(std::string_view run) {
  const int n = static_cast<int>(run.size());
  if (n == 0) return {};
  InputLine& line = line_;
  const int old_length = line.length();
  const int first = line.cursor;
  const auto at = static_cast<std::size_t>(first);
  if (line.insert_mode) {
    if (old_length + n > kMaxLineLength) return EditOutcome{.beep = true};
    line.chars.insert(at, run);
  } else {
    // Only the part past the end lengthens the line: with 5 characters, the cursor at 3 and a run
    // of 4, two are replaced and two added, giving 7.
    if (std::max(old_length, first + n) > kMaxLineLength) return EditOutcome{.beep = true};
    line.chars.replace(at, std::min<std::size_t>(run.size(), line.chars.size() - at), run);
  }
  line.cursor += n;
  show_from(first, old_length);
  return {};
}

void LineEditor::move_screen_cursor_to_end() {
  const Place end = place_of(line_.length());
  screen_.cursor_row = end.row;
  screen_.cursor_column = end.column;
}

LineEditor::Place LineEditor::place_of(int position) const {
  const int width = screen_.width;
  const int offset = start_column_ - 1 + position;
  // With width 80 and start column 11, position 70 has offset 80 and gives column 81 of the start
  // row; position 71 gives column 2 of the next. Position 0 is excluded because a start in column
  // 1 has offset 0 and would land one row too high.
  if (position > 0 && offset % width == 0) return Place{start_row_ + offset / width - 1, width + 1};
  return Place{start_row_ + offset / width, offset % width + 1};
}

void LineEditor::put_glyph(std::uint8_t code) {
  // Must be worked out before put_char() moves the cursor, and must match the case in which
  // Screen::new_line() scrolls; otherwise start_row_ drifts away from the row the line stands on.
  const bool scrolls = screen_.cursor_column > screen_.width &&
                       (screen_.cursor_row == screen_.window_bottom ||
                        screen_.cursor_row >= screen_.height);
  screen_.put_char(code);
  if (scrolls) --start_row_;
}

void LineEditor::show_from(int first, int old_length) {
  const Place from = place_of(first);
  screen_.cursor_row = from.row;
  screen_.cursor_column = from.column;
  const int length = line_.length();
  for (int i = first; i < length; ++i) put_glyph(static_cast<std::uint8_t>(line_.chars[i]));
  // If 10 characters became 9, this blanks the cell of position 9, which would otherwise still
  // show the old last character.
  for (int i = std::max(first, length); i < old_length; ++i) put_glyph(kBlank);
  place_screen_cursor();
}

void LineEditor::place_screen_cursor() {
  // Computed afresh, since the output before this call may have scrolled and changed start_row_.
  const Place at = place_of(line_.cursor);
  screen_.cursor_row = at.row;
  screen_.cursor_column = at.column;
  if (at.column > screen_.width) {
    const bool at_end = line_.cursor == line_.length();
    // The write takes the deferred row change and lands in column 1 of the next row; repeating the
    // character already there leaves the text unchanged.
    put_glyph(at_end ? kBlank : static_cast<std::uint8_t>(line_.chars[line_.cursor]));
    --screen_.cursor_column;
  }
}

std::optional<std::string> answer_from_line(std::string_view chars) {
  const std::size_t begin = chars.find_first_not_of(kBlank);
  // A blank line is an empty answer, not a refusal.
  if (begin == std::string_view::npos) return std::string();
  if (chars[begin] == kQuote) {
    const std::size_t close = chars.find(kQuote, begin + 1);
    if (close == std::string_view::npos) return std::string(chars.substr(begin + 1));
    // After the closing quote only blanks may follow: "a,b" in quotes gives a,b, but a further
    // comma or word refuses the line.
    if (chars.find_first_not_of(kBlank, close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(chars.substr(begin + 1, close - begin - 1));
  }
  const std::string_view rest = chars.substr(begin);
  if (rest.find(kComma) != std::string_view::npos) return std::nullopt;
  // The rest starts with a nonblank, so the search finds one. A quote further inside is kept as an
  // ordinary character.
  return std::string(rest.substr(0, rest.find_last_not_of(kBlank) + 1));
}

}  // namespace console
