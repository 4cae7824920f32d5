#include "console/game_console.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "console/cp437.h"
#include "console/line_editor.h"
#include "console/pause_clock.h"

namespace console {

namespace {

constexpr std::string_view kPrompt = "? ";
constexpr std::string_view kRedo = "Redo from start";
constexpr std::string_view kBreak = "*Break*";
constexpr std::string_view kReturnPrompt = "Hit any key to return to system";
constexpr std::string_view kLineEnd = "\r\n";
// The return prompt's short fixed delay, in which keys are thrown away.
constexpr std::int64_t kReturnPromptDelayNs = 250'000'000;
// The work block taken at start and held to the end, never written to: it
// keeps the start's memory check, so that a process too short of memory for
// these 256 bytes ends with the report "Out of memory" before the first scene
// instead of failing somewhere inside the story.
constexpr std::size_t kWorkBlockSize = 256;
// The stack the story engine needs at the least: it keeps the start's stack
// check, so that a stack limit below 64 KiB (ulimit -s) ends with the report
// "Out of stack space" before the first scene instead of a crash in the story.
constexpr std::size_t kStoryStackBytes = 64 * 1024;

int grid_width(const DisplaySize& size) { return size.columns == 40 ? 40 : kDefaultWidth; }
int grid_height(const DisplaySize& size) {
  return size.rows == 43 || size.rows == 50 ? size.rows : kDefaultHeight;
}

std::string hex4(std::uint32_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

// The fatal error report's line: the message, the module, the place.
std::string fatal_report(std::string_view message, std::uint32_t place) {
  std::string report(message);
  report += " in module ";
  report += kStoryModuleName;
  report += " at address ";
  report += hex4(place >> 16) + ":" + hex4(place);
  return report;
}

}  // namespace

GameConsole::GameConsole(FrontEnd& front_end) : front_end_(front_end) {}

void GameConsole::start_console() {
  if (front_end_.start()) start_failure("Error during run-time initialization");
  const DisplaySize size = front_end_.has_screen() ? front_end_.display_size() : DisplaySize{};
  screen_ = Screen(grid_height(size), grid_width(size));
  front_end_.set_fault_report(std::string(kLineEnd) + fatal_report("Division by zero", 0) +
                              std::string(kLineEnd));
  static std::unique_ptr<char[]> work_block(new (std::nothrow) char[kWorkBlockSize]);
  if (!work_block) end_on_error("Out of memory");
  if (!front_end_.stack_holds(kStoryStackBytes)) end_on_error("Out of stack space");
}

void GameConsole::clear_screen() {
  screen_.clear_screen();
  drawn_ = true;
}

void GameConsole::set_color(ColorCode code) {
  if (!screen_.set_color(code)) end_on_error("Illegal function call");
}

void GameConsole::print_line(std::string_view codes) {
  if (front_end_.output_is_screen()) {
    screen_.print_line(codes);
    drawn_ = true;
  } else {
    front_end_.write_output(utf8_from_cp437(codes) + std::string(kLineEnd));
  }
}

void GameConsole::emit_text(std::string_view codes) {
  if (front_end_.output_is_screen()) {
    for (char c : codes) screen_.put_char(static_cast<std::uint8_t>(c));
    drawn_ = true;
  } else {
    front_end_.write_output(utf8_from_cp437(codes));
  }
}

void GameConsole::emit_line_end() {
  if (front_end_.output_is_screen()) {
    screen_.new_line();
  } else {
    front_end_.write_output(kLineEnd);
  }
}

void GameConsole::show() {
  if (!front_end_.has_screen()) return;
  front_end_.show(screen_, pending_bell_);
  pending_bell_ = false;
}

void GameConsole::read_answer() {
  const bool show_mark = front_end_.input_is_keyboard() || front_end_.output_is_screen();
  for (;;) {
    emit_text(kPrompt);
    LineEditor editor(screen_);
    drawn_ = drawn_ || front_end_.has_screen();
    for (;;) {
      if (show_mark) {
        screen_.set_cursor_form(editor.line().insert_mode ? CursorForm::insert : CursorForm::normal);
      }
      std::optional<Key> key = wait_for_key();
      if (show_mark) screen_.set_cursor_form(CursorForm::hidden);
      if (!key) {
        editor.move_screen_cursor_to_end();
        // A line that fills its row shows its cursor mark at column 1 of the
        // next row: the report's line break starts from there.
        if (screen_.cursor_column > screen_.width) screen_.new_line();
        end_on_error("Input past end of file");
      }
      EditOutcome outcome;
      if (key->kind == KeyKind::character) {
        std::string run(1, static_cast<char>(key->code));
        while (run.size() < static_cast<std::size_t>(kMaxRunLength) && !keys_.empty() &&
               keys_.front().kind == KeyKind::character) {
          run.push_back(static_cast<char>(keys_.front().code));
          keys_.pop_front();
        }
        outcome = editor.enter_run(run);
      } else {
        outcome = editor.press(*key);
      }
      if (outcome.beep) pending_bell_ = true;
      if (outcome.broken) break_off();
      if (outcome.finished) break;
    }
    if (front_end_.output_is_screen()) {
      screen_.new_line();
    } else {
      front_end_.write_output(utf8_from_cp437(editor.line().chars) + std::string(kLineEnd));
      if (front_end_.input_is_keyboard()) screen_.new_line();
    }
    if (std::optional<std::string> accepted = answer_from_line(editor.line().chars)) {
      answer_ = std::move(*accepted);
      return;
    }
    emit_line_end();
    emit_text(kRedo);
    emit_line_end();
  }
}

bool GameConsole::answer_equals(std::string_view expected) const { return answer_ == expected; }

void GameConsole::pause_seconds(std::int32_t seconds) {
  show();
  const bool watch_keys = front_end_.input_is_keyboard();
  // Keys typed before the pause are queued for the next line; they do not
  // shorten it.
  if (watch_keys) front_end_.take_keys(keys_);
  PauseClock clock(seconds, front_end_.now_ns());
  while (clock.state().waiting) {
    if (wait_once(clock.deadline_ns(), watch_keys)) clock.observe_key();
    clock.observe_time(front_end_.now_ns());
  }
}

void GameConsole::end_program() { stop(EndReason::normal_end, kExitSuccess); }

void GameConsole::end_on_break() { stop(EndReason::break_key, kExitSuccess); }

void GameConsole::end_on_error(std::string_view message) {
  emit_line_end();
  emit_text(fatal_report(message, call_site_));
  emit_line_end();
  stop(EndReason::fatal_error, kExitFailure);
}

void GameConsole::break_off() {
  discard_keys();
  for (char c : kBreak) screen_.put_char(static_cast<std::uint8_t>(c));
  if (!front_end_.output_is_screen()) {
    front_end_.write_output(std::string(kBreak) + std::string(kLineEnd));
  }
  end_on_break();
}

void GameConsole::start_failure(std::string_view message) {
  front_end_.write_output(std::string(kLineEnd) + std::string(message) + std::string(kLineEnd));
  stop(EndReason::start_failure, kExitFailure);
}

void GameConsole::stop(EndReason reason, int status) {
  if (!stopping_) {
    stopping_ = true;
    if (reason != EndReason::normal_end && reason != EndReason::start_failure &&
        front_end_.input_is_keyboard() && front_end_.output_is_screen()) {
      return_prompt();
    } else if (reason == EndReason::break_key) {
      // No prompt follows "*Break*": the end stands at column 1 of a fresh
      // row, as after the credits, so the shell's prompt gets a row of its own.
      screen_.new_line();
    }
    if (front_end_.has_screen() && drawn_) {
      screen_.remove_key_bar();
      screen_.set_cursor_form(CursorForm::normal);
      show();
    }
  }
  front_end_.end(status);
  std::abort();  // a front end's end() does not return
}

void GameConsole::return_prompt() {
  emit_line_end();
  emit_text(kReturnPrompt);
  show();
  const std::int64_t delay_end = front_end_.now_ns() + kReturnPromptDelayNs;
  while (front_end_.now_ns() < delay_end) wait_once(delay_end, false);
  discard_keys();
  while (!wait_once(std::nullopt, true)) {
  }
  emit_line_end();
}

std::optional<Key> GameConsole::wait_for_key() {
  for (;;) {
    // Enough waiting keys for a run are read ahead, and no more: endless
    // input that never finishes a line must not fill the memory.
    if (keys_.size() < static_cast<std::size_t>(kMaxRunLength)) front_end_.take_keys(keys_);
    if (!keys_.empty()) {
      Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (front_end_.input_ended()) return std::nullopt;
    show();
    wait_once(std::nullopt, true);
  }
}

bool GameConsole::wait_once(std::optional<std::int64_t> deadline_ns, bool watch_keys) {
  return front_end_.wait(screen_, deadline_ns, watch_keys, keys_);
}

void GameConsole::discard_keys() {
  front_end_.discard_keys();
  keys_.clear();
}

}  // namespace console
