// Fuzzes the answer line editor with any keys (kinds, codes, events, runs of
// waiting characters) on a Screen of 80 or 40 columns, after a prompt at any
// row, one answer after the other as answer input asks for them.
//
// A model line follows the keys by the editing rules. Checked after every
// key: the line is the model's (at most 255 characters, no code 0,
// 0 <= cursor <= length, the same insert mode) and the outcome too (Enter,
// break, beep); the screen shows the line from its start cell on, over the
// following rows, the cells the line covered before and no longer covers
// blank, and every other cell as it was, the window scrolled up when the
// line ran past its bottom (the start cell moving up with it); the screen
// cursor stands on the cell of the edit cursor, never in column width + 1;
// the bottom row changes only through Ctrl+T. A finished line goes through
// answer_from_line from a buffer of its exact size (AddressSanitizer sees any
// read past it) and gives the answer of the answer rules, a part of the line.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "console/line_editor.h"
#include "console/keys.h"
#include "console/screen.h"
#include "fuzz_input.h"

namespace {

using console::EditOutcome;
using console::Key;
using console::KeyEvent;
using console::KeyKind;
using console::kMaxLineLength;
using console::LineEditor;
using console::Screen;
using fuzz::escaped;
using fuzz::fail;

constexpr char kBlank = ' ';

bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The line under edit as the editing rules make it, key by key.
struct ModelLine {
  std::string chars;
  int cursor = 0;
  bool insert_mode = false;

  int length() const { return static_cast<int>(chars.size()); }

  // Enters a run at the cursor; false (a beep) when the line would pass 255.
  bool enter(std::string run) {
    std::erase(run, '\0');
    const int n = static_cast<int>(run.size());
    if (n == 0) return true;
    if (insert_mode) {
      if (length() + n > kMaxLineLength) return false;
      chars.insert(static_cast<std::size_t>(cursor), run);
    } else {
      if (std::max(length(), cursor + n) > kMaxLineLength) return false;
      chars.resize(static_cast<std::size_t>(std::max(length(), cursor + n)));
      chars.replace(static_cast<std::size_t>(cursor), run.size(), run);
    }
    cursor += n;
    return true;
  }

  // What the key does to the line, and the outcome it gives.
  EditOutcome press(const Key& key) {
    if (key.event == KeyEvent::release) return {};
    switch (key.kind) {
      case KeyKind::enter: case KeyKind::clear_line: case KeyKind::break_key:
      case KeyKind::left: case KeyKind::right: case KeyKind::home: case KeyKind::end:
      case KeyKind::word_left: case KeyKind::word_right: case KeyKind::delete_to_end:
      case KeyKind::insert_off:
        insert_mode = false;
        break;
      default:
        break;
    }
    switch (key.kind) {
      case KeyKind::character:
        return EditOutcome{.beep = !enter(std::string(1, static_cast<char>(key.code)))};
      case KeyKind::enter: return EditOutcome{.finished = true};
      case KeyKind::break_key: return EditOutcome{.broken = true};
      case KeyKind::beep: return EditOutcome{.beep = true};
      case KeyKind::backspace:
        if (cursor > 0) {
          --cursor;
          chars.erase(static_cast<std::size_t>(cursor), 1);
        } else if (!chars.empty()) {
          chars.erase(0, 1);
        }
        return {};
      case KeyKind::del:
        if (cursor < length()) chars.erase(static_cast<std::size_t>(cursor), 1);
        return {};
      case KeyKind::left:
        if (cursor > 0) --cursor;
        return {};
      case KeyKind::right:
        if (cursor == length()) return EditOutcome{.beep = !enter(std::string(1, kBlank))};
        ++cursor;
        return {};
      case KeyKind::home: cursor = 0; return {};
      case KeyKind::end: cursor = length(); return {};
      case KeyKind::word_left:
        while (cursor > 0 && !is_word_char(chars[cursor - 1])) --cursor;
        while (cursor > 0 && is_word_char(chars[cursor - 1])) --cursor;
        return {};
      case KeyKind::word_right:
        while (cursor < length() && is_word_char(chars[cursor])) ++cursor;
        while (cursor < length() && !is_word_char(chars[cursor])) ++cursor;
        return {};
      case KeyKind::delete_to_end: chars.resize(static_cast<std::size_t>(cursor)); return {};
      case KeyKind::clear_line: chars.clear(); cursor = 0; return {};
      case KeyKind::insert: insert_mode = !insert_mode; return {};
      case KeyKind::tab:
        return EditOutcome{.beep = !enter(std::string(8 - cursor % 8, kBlank))};
      case KeyKind::key_bar: case KeyKind::insert_off: case KeyKind::silent:
      case KeyKind::modifier:
        return {};
    }
    return {};
  }
};

// The answer that the answer rules take out of a finished line.
std::optional<std::string> model_answer(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] == kBlank) ++at;
  if (at == line.size()) return std::string();
  if (line[at] == '"') {
    const std::size_t close = line.find('"', at + 1);
    if (close == std::string_view::npos) return std::string(line.substr(at + 1));
    for (std::size_t i = close + 1; i < line.size(); ++i) {
      if (line[i] != kBlank) return std::nullopt;
    }
    return std::string(line.substr(at + 1, close - at - 1));
  }
  const std::size_t comma = line.find(',', at);
  if (comma != std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(at);
  while (!text.empty() && text.back() == kBlank) text.remove_suffix(1);
  return std::string(text);
}

// Runs answer_from_line on a heap copy of exactly the line's size and checks
// its answer against the rules.
void check_answer(const std::string& line) {
  const std::unique_ptr<char[]> exact(new char[line.size() == 0 ? 1 : line.size()]);
  std::copy(line.begin(), line.end(), exact.get());
  const std::string_view view(exact.get(), line.size());
  const std::optional<std::string> answer = console::answer_from_line(view);
  const std::optional<std::string> wanted = model_answer(line);
  if (answer != wanted) {
    fail("answer_from_line(\"" + escaped(line) + "\") gave " +
         (answer ? "\"" + escaped(*answer) + "\"" : std::string("a refusal")) + ", the rules " +
         (wanted ? "\"" + escaped(*wanted) + "\"" : std::string("a refusal")));
  }
  if (answer && line.find(*answer) == std::string::npos) {
    fail("the answer is no part of the line \"" + escaped(line) + "\"");
  }
}

// One answer line under edit: the editor, the model line, and the screen as
// it must be, that is the screen at the start of the line (`before`, scrolled
// along with the window) with the line's cells over it.
struct Session {
  explicit Session(Screen& screen_in)
      : screen(screen_in),
        start_row(screen_in.cursor_row),
        start_column(screen_in.cursor_column) {
    // A prompt that filled its row puts the line at column 1 of the next one.
    if (start_column > screen.width) {
      start_column = 1;
      if (start_row < screen.window_bottom) ++start_row;
    }
    editor.emplace(screen);
    before = screen;
    if (screen.cursor_row != start_row || screen.cursor_column != start_column) {
      fail("the line does not start at column 1 of the row after a prompt that filled its row");
    }
  }

  // The row and column of line position `position`, counted from the start cell.
  std::pair<int, int> cell_of(int position) const {
    const int offset = start_column - 1 + position;
    return {start_row + offset / screen.width, offset % screen.width + 1};
  }

  // Scrolls the expected screen when the line or its cursor now reaches past
  // the window's bottom, and extends the cells the line has covered.
  void follow_line() {
    const int last = std::max(model.length() - 1, model.cursor);
    const int bottom = cell_of(last).first;
    for (int excess = bottom - screen.window_bottom; excess > 0; --excess) {
      before.scroll_window();
      --start_row;
    }
    covered = std::max(covered, model.length());
    if (model.cursor > 0 && (start_column - 1 + model.cursor) % screen.width == 0) {
      covered = std::max(covered, model.cursor + 1);
    }
  }

  // Fails unless the editor's line, the screen and its cursor are as they must be.
  void check_screen() const {
    const console::InputLine& line = editor->line();
    if (line.length() > kMaxLineLength || line.cursor < 0 || line.cursor > line.length()) {
      fail("line of " + std::to_string(line.length()) + " with the cursor at " +
           std::to_string(line.cursor) + after());
    }
    if (line.chars.find('\0') != std::string::npos) fail("code 0 in the line" + after());
    if (line.chars != model.chars || line.cursor != model.cursor ||
        line.insert_mode != model.insert_mode) {
      fail("line \"" + escaped(line.chars) + "\" cursor " + std::to_string(line.cursor) +
           " insert " + std::to_string(line.insert_mode) + ", wanted \"" + escaped(model.chars) +
           "\" cursor " + std::to_string(model.cursor) + " insert " +
           std::to_string(model.insert_mode) + after());
    }
    const auto [cursor_row, cursor_column] = cell_of(model.cursor);
    if (screen.cursor_row != cursor_row || screen.cursor_column != cursor_column) {
      fail("screen cursor at " + std::to_string(screen.cursor_row) + "," +
           std::to_string(screen.cursor_column) + ", the edit cursor's cell is " +
           std::to_string(cursor_row) + "," + std::to_string(cursor_column) + after());
    }
    if (screen.attribute != before.attribute || screen.cursor_form != before.cursor_form) {
      fail("the editor changed the attribute or the cursor form" + after());
    }
    // The expected cells: the screen before the line, the line's cells over it.
    const std::vector<console::Cell>& cells = before.cells();
    want.resize(cells.size());
    std::memcpy(want.data(), cells.data(), cells.size() * sizeof(console::Cell));
    for (int position = 0; position < covered; ++position) {
      const auto [row, column] = cell_of(position);
      const char code = position < model.length() ? model.chars[position] : kBlank;
      want[static_cast<std::size_t>((row - 1) * screen.width + column - 1)] =
          console::Cell{static_cast<std::uint8_t>(code), before.attribute};
    }
    const std::vector<console::Cell>& got = screen.cells();
    if (std::memcmp(got.data(), want.data(), want.size() * sizeof(console::Cell)) == 0) return;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (got[i] == want[i]) continue;
      const int row = static_cast<int>(i) / screen.width + 1;
      const int column = static_cast<int>(i) % screen.width + 1;
      fail("cell " + std::to_string(row) + "," + std::to_string(column) + " holds code " +
           std::to_string(got[i].code) + " attribute " + std::to_string(got[i].attribute) +
           ", wanted code " + std::to_string(want[i].code) + " attribute " +
           std::to_string(want[i].attribute) + " (line starts at " + std::to_string(start_row) +
           "," + std::to_string(start_column) + ", length " + std::to_string(model.length()) +
           ")" + after());
    }
  }

  // Applies a key to the editor and the model and checks the outcome.
  EditOutcome press(const Key& key) {
    last_key = key;
    const EditOutcome got = editor->press(key);
    const EditOutcome want = model.press(key);
    if (key.kind == KeyKind::key_bar && key.event != KeyEvent::release) before.toggle_key_bar();
    return settle(got, want);
  }

  // Enters a run of waiting characters in the editor and the model.
  EditOutcome enter_run(const std::string& run) {
    last_key.reset();
    last_run = run;
    const EditOutcome got = editor->enter_run(run);
    const EditOutcome want{.beep = !model.enter(run)};
    return settle(got, want);
  }

  // The last key or run, for messages.
  std::string after() const {
    if (!last_key) return " after the run \"" + escaped(last_run) + "\"";
    return " after key kind " + std::to_string(static_cast<int>(last_key->kind)) + " code " +
           std::to_string(last_key->code) + " event " + std::to_string(static_cast<int>(last_key->event));
  }

  // Checks the outcome of a key or run against the model's, then the screen.
  EditOutcome settle(const EditOutcome& got, const EditOutcome& want) {
    if (got.finished != want.finished || got.broken != want.broken || got.beep != want.beep) {
      fail("outcome finished " + std::to_string(got.finished) + " broken " +
           std::to_string(got.broken) + " beep " + std::to_string(got.beep) + ", wanted " +
           std::to_string(want.finished) + " " + std::to_string(want.broken) + " " +
           std::to_string(want.beep) + after());
    }
    follow_line();
    check_screen();
    return got;
  }

  // The input ended before Enter: the screen cursor goes after the last
  // character, to column width + 1 when that character fills its row.
  void end_of_input() {
    editor->move_screen_cursor_to_end();
    int row = 0;
    int column = 0;
    if (model.length() > 0 && (start_column - 1 + model.length()) % screen.width == 0) {
      row = cell_of(model.length() - 1).first;
      column = screen.width + 1;
    } else {
      std::tie(row, column) = cell_of(model.length());
    }
    if (screen.cursor_row != row || screen.cursor_column != column) {
      fail("end of input: screen cursor at " + std::to_string(screen.cursor_row) + "," +
           std::to_string(screen.cursor_column) + ", wanted " + std::to_string(row) + "," +
           std::to_string(column));
    }
  }

  Screen& screen;
  std::optional<LineEditor> editor;
  ModelLine model;
  Screen before;
  int start_row;
  int start_column;
  int covered = 0;  // line positions whose cells the line has written
  std::optional<Key> last_key;
  mutable std::vector<console::Cell> want;  // check_screen's buffer
  std::string last_run;
};

// Writes a text with put_char, as answer input writes its prompt and messages.
void put_text(Screen& screen, std::string_view text) {
  for (char c : text) screen.put_char(static_cast<std::uint8_t>(c));
}

// The next key of the input: mostly characters and runs, then every kind
// with every event.
struct NextKey {
  std::optional<Key> key;
  std::string run;
};

NextKey next_key(fuzz::FuzzInput& input) {
  const int op = input.byte();
  if (op < 0x40) return {console::character_key(input.byte()), {}};
  if (op < 0x50) return {std::nullopt, std::string(input.bytes(static_cast<std::size_t>(op - 0x40 + 1)))};
  const int choice = op - 0x50;
  Key key;
  key.kind = static_cast<KeyKind>(choice % 20);
  const int event = (choice / 20) % 8;
  key.event = event == 6 ? KeyEvent::repeat : event == 7 ? KeyEvent::release : KeyEvent::press;
  if (key.kind == KeyKind::character) key.code = input.byte();
  return {key, {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const int layout = input.byte();
  const int width = (layout & 1) ? 40 : 80;
  const int height = (layout & 6) == 6 ? 43 : 25;
  Screen screen(height, width);

  // Something on every row, in a colour of its own, so that a stray write shows.
  screen.set_color(input.in_range(0, 31));
  for (int row = 1; row <= height; ++row) {
    std::string text(static_cast<std::size_t>(width), kBlank);
    for (int column = 1; column <= width; ++column) {
      text[column - 1] = static_cast<char>('a' + (row * 7 + column) % 26);
    }
    screen.cursor_row = row;
    screen.cursor_column = 1;
    screen.put_run(text);
  }
  if (layout & 8) screen.toggle_key_bar();
  screen.set_color(input.in_range(0, 31));
  screen.cursor_row = input.in_range(1, height - 1);
  const int column_choice = input.byte();
  screen.cursor_column = column_choice < 192 ? 1 : 1 + column_choice % (width + 1);

  while (true) {
    put_text(screen, "? ");
    Session session(screen);
    bool finished = false;
    while (!finished && !input.empty()) {
      const NextKey next = next_key(input);
      const EditOutcome outcome = next.key ? session.press(*next.key) : session.enter_run(next.run);
      if (outcome.broken) {
        check_answer(session.model.chars);
        return 0;
      }
      finished = outcome.finished;
    }
    check_answer(session.model.chars);
    if (!finished) {
      session.end_of_input();
      return 0;
    }
    // As answer input goes on: the line ends, a refused line gets its message.
    screen.new_line();
    if (!console::answer_from_line(session.model.chars)) {
      screen.new_line();
      put_text(screen, "Redo from start");
      screen.new_line();
    }
  }
}
