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

std::string arithmetic_fault_report() {
  return std::string(kLineEnd) + fatal_report("Division by zero", 0) + std::string(kLineEnd);
}

GameConsole::GameConsole(FrontEnd& front_end) : front_end_(front_end) {}

void GameConsole::start_console(std::optional<std::size_t> stack_limit) {
  const std::optional<RunDescription> run = front_end_.start();
  if (!run) start_failure("Error during run-time initialization");
  run_ = *run;
  story_ = Sinks{!run_.transcript, run_.transcript};
  screen_ = Screen(grid_height(run_.display), grid_width(run_.display));
  // A keyboard that went away while the front end started ends the run here.
  if (run_.keyboard) take_keys();
  static std::unique_ptr<char[]> work_block(new (std::nothrow) char[kWorkBlockSize]);
  if (!work_block) end_on_error("Out of memory");
  if (stack_limit && *stack_limit < kStoryStackBytes) end_on_error("Out of stack space");
}

void GameConsole::clear_screen() {
  screen_.clear_screen();
  drawn_ = true;
  scene_begun_ = true;
}

GameConsole::Sinks GameConsole::console_sinks() const {
  if (scene_begun_ || !story_.screen || !run_.lines_on_display) return story_;
  return Sinks{false, true};
}

void GameConsole::set_color(ColorCode code) {
  if (!screen_.set_color(code)) end_on_error("Illegal function call");
}

void GameConsole::print_line(std::string_view codes) {
  scene_begun_ = true;
  write_line(codes, story_);
}

void GameConsole::write(std::string_view codes, Sinks sinks) {
  if (sinks.screen) {
    for (char c : codes) screen_.put_char(static_cast<std::uint8_t>(c));
    drawn_ = true;
  }
  if (sinks.transcript) front_end_.show(nullptr, false, utf8_from_cp437(codes));
}

void GameConsole::write_line(std::string_view codes, Sinks sinks) {
  if (sinks.screen) {
    screen_.print_line(codes);
    drawn_ = true;
  }
  if (sinks.transcript) {
    front_end_.show(nullptr, false, utf8_from_cp437(codes) + std::string(kLineEnd));
  }
}

void GameConsole::end_line(Sinks sinks) {
  if (sinks.screen) screen_.new_line();
  if (sinks.transcript) front_end_.show(nullptr, false, kLineEnd);
}

void GameConsole::show() {
  // Nothing is drawn before the run has written to the Screen: until then
  // the display keeps what it showed.
  if (!run_.screen || !drawn_) return;
  front_end_.show(&screen_, pending_bell_, {});
  pending_bell_ = false;
}

void GameConsole::read_answer() {
  scene_begun_ = true;
  // The cursor mark stands on the Screen wherever the answer is typed there.
  const bool show_mark = run_.keyboard || !run_.transcript;
  // The finished answer's line: the next row on the Screen where the answer
  // was typed there, and the answer in the transcript unless the terminal
  // has echoed it there itself.
  const bool echo = run_.transcript && !run_.answers_echoed;
  const Sinks answer_end{show_mark, echo};
  for (;;) {
    write(kPrompt, story_);
    LineEditor editor(screen_);
    drawn_ = drawn_ || run_.screen;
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
    write(editor.line().chars, Sinks{false, echo});
    end_line(answer_end);
    if (std::optional<std::string> accepted = answer_from_line(editor.line().chars)) {
      answer_ = std::move(*accepted);
      return;
    }
    end_line(story_);
    write(kRedo, story_);
    end_line(story_);
  }
}

bool GameConsole::answer_equals(std::string_view expected) const { return answer_ == expected; }

void GameConsole::pause_seconds(std::int32_t seconds) {
  show();
  const bool watch_keys = run_.keyboard;
  // Keys typed before the pause are queued for the next line; they do not
  // shorten it.
  if (watch_keys) take_keys();
  PauseClock clock(seconds, front_end_.now_ns());
  while (clock.state().waiting) {
    if (wait_once(clock.deadline_ns(), watch_keys)) clock.observe_key();
    clock.observe_time(front_end_.now_ns());
  }
}

void GameConsole::end_program() { stop(EndReason::normal_end, kExitSuccess); }

void GameConsole::end_on_break() { stop(EndReason::break_key, kExitSuccess); }

void GameConsole::end_on_error(std::string_view message) {
  const Sinks sinks = console_sinks();
  end_line(sinks);
  write(fatal_report(message, call_site_), sinks);
  end_line(sinks);
  stop(EndReason::fatal_error, kExitFailure);
}

void GameConsole::break_off() {
  discard_keys();
  // "*Break*" stands behind the typed text on the Screen, and ends the
  // transcript's line.
  write(kBreak, Sinks{true, run_.transcript});
  end_line(Sinks{false, run_.transcript});
  end_on_break();
}

void GameConsole::start_failure(std::string_view message) {
  // Nothing is known of the run: the report goes to the transcript.
  front_end_.show(nullptr, false,
                  std::string(kLineEnd) + std::string(message) + std::string(kLineEnd));
  stop(EndReason::start_failure, kExitFailure);
}

void GameConsole::stop(EndReason reason, int status) {
  if (!stopping_ && reason != EndReason::keyboard_lost) {
    stopping_ = true;
    if (reason != EndReason::normal_end && reason != EndReason::start_failure && run_.keyboard &&
        !run_.transcript) {
      return_prompt();
    } else if (reason == EndReason::break_key) {
      // No prompt follows "*Break*": the end stands at column 1 of a fresh
      // row, as after the credits, so the shell's prompt gets a row of its own.
      screen_.new_line();
    }
    if (run_.screen && drawn_) {
      screen_.remove_key_bar();
      screen_.set_cursor_form(CursorForm::normal);
      show();
    }
  }
  stopping_ = true;
  front_end_.end(status);
  std::abort();  // a front end's end() does not return
}

void GameConsole::return_prompt() {
  const Sinks sinks = console_sinks();
  end_line(sinks);
  write(kReturnPrompt, sinks);
  show();
  const std::int64_t delay_end = front_end_.now_ns() + kReturnPromptDelayNs;
  while (front_end_.now_ns() < delay_end) wait_once(delay_end, false);
  discard_keys();
  while (!wait_once(std::nullopt, true)) {
  }
  end_line(sinks);
}

std::optional<Key> GameConsole::wait_for_key() {
  for (;;) {
    // Enough waiting keys for a run are read ahead, and no more: endless
    // input that never finishes a line must not fill the memory.
    if (keys_.size() < static_cast<std::size_t>(kMaxRunLength)) take_keys();
    if (!keys_.empty()) {
      Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (keys_ended_) return std::nullopt;
    show();
    wait_once(std::nullopt, true);
  }
}

void GameConsole::take_keys() { note_intake(front_end_.take_keys(keys_)); }

bool GameConsole::wait_once(std::optional<std::int64_t> deadline_ns, bool watch_keys) {
  return note_intake(front_end_.wait(screen_, deadline_ns, watch_keys, keys_));
}

bool GameConsole::note_intake(const KeyIntake& intake) {
  if (intake.ended) {
    keys_ended_ = true;
    // A keyboard read key by key ends only when its terminal goes away,
    // which leaves nothing to draw on or read from: the run ends at once,
    // with status 1. Typed lines and streams end as input does.
    if (run_.keyboard && !run_.typed_lines) stop(EndReason::keyboard_lost, kExitFailure);
  }
  return intake.went_down;
}

void GameConsole::discard_keys() {
  front_end_.discard_keys();
  keys_.clear();
}

}  // namespace console
