#include "terminal/terminal_front_end.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "console/cp437.h"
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
// The work block taken at start and held to the end.
constexpr std::size_t kWorkBlockSize = 256;
// The stack the story engine needs at the least.
constexpr std::size_t kStoryStackBytes = 64 * 1024;
// How long the first screen waits at most for the terminal's answers.
constexpr std::int64_t kQueryTimeoutNs = 100'000'000;
// The kitty keyboard protocol's enhancements the game asks for: disambiguate
// (1), report event types (2), report all keys as escape codes (8), report
// the associated text (16).
constexpr int kKittyFlags = 1 | 2 | 8 | 16;

int grid_width(const TerminalSize& size) { return size.columns == 40 ? 40 : kDefaultWidth; }
int grid_height(const TerminalSize& size) {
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

TerminalConsole::TerminalConsole(Host& host)
    : host_(host),
      renderer_(kDefaultHeight, kDefaultWidth),
      decoder_(host.input_is_terminal() ? InputSource::terminal : InputSource::stream) {}

void TerminalConsole::start_console() {
  if (host_.take_terminal()) start_failure("Error during run-time initialization");
  const TerminalSize size = host_.has_screen() ? host_.terminal_size() : TerminalSize{};
  screen_ = Screen(grid_height(size), grid_width(size));
  renderer_.resize(size.rows, size.columns);
  if (host_.is_linux_console()) renderer_.set_cursor_dialect(CursorStyleDialect::linux_console);
  negotiate_terminal();
  host_.set_division_report(std::string(kLineEnd) + fatal_report("Division by zero", 0) +
                             std::string(kLineEnd));
  static std::unique_ptr<char[]> work_block(new (std::nothrow) char[kWorkBlockSize]);
  if (!work_block) end_on_error("Out of memory");
  if (!host_.stack_holds(kStoryStackBytes)) end_on_error("Out of stack space");
}

void TerminalConsole::negotiate_terminal() {
  if (!host_.input_is_terminal() || !host_.has_screen()) return;
  if (host_.is_linux_console()) {
    // CSI ? 0 c: the Linux console's own cursor back at the end.
    host_.add_terminal_mode("", "\x1b[?0c");
    return;
  }
  // CSI ? u: kitty keyboard flags; CSI ? 4 m: xterm's modifyOtherKeys;
  // CSI ? 2026 $ p: is synchronized output known; DCS $ q SP q ST: the
  // cursor style (DECRQSS for DECSCUSR); CSI c: primary device attributes,
  // which every terminal answers, and last, so its answer ends the wait.
  host_.write_screen("\x1b[?u\x1b[?4m\x1b[?2026$p\x1bP$q q\x1b\\\x1b[c");
  const std::int64_t deadline = host_.now_ns() + kQueryTimeoutNs;
  while (!answers_.device_attributes && host_.now_ns() < deadline) wait_once(deadline, true);
  // CSI Ps SP q: the cursor style found at start, or the terminal's default.
  host_.add_terminal_mode("", "\x1b[" + std::to_string(answers_.cursor_style.value_or(0)) + " q");
  negotiated_ = true;
  adopt_answers();
}

void TerminalConsole::adopt_answers() {
  if (!negotiated_) return;
  if (!keyboard_mode_taken_ && answers_.kitty_keyboard) {
    // CSI > flags u: push the enhancements; CSI < u: pop them.
    host_.add_terminal_mode("\x1b[>" + std::to_string(kKittyFlags) + "u", "\x1b[<u", true);
    keyboard_mode_taken_ = true;
  } else if (!keyboard_mode_taken_ && answers_.modify_other_keys) {
    // CSI > 4 ; 2 m: modifyOtherKeys level 2; CSI > 4 m: back to its default.
    host_.add_terminal_mode("\x1b[>4;2m", "\x1b[>4m", true);
    keyboard_mode_taken_ = true;
  }
  renderer_.set_synchronized_output(answers_.synchronized_output);
}

void TerminalConsole::take_report(const TerminalReport& report) {
  // Answers after the device attributes come too late to be used.
  if (answers_.device_attributes) return;
  switch (report.kind) {
    case TerminalReport::Kind::device_attributes: answers_.device_attributes = true; break;
    case TerminalReport::Kind::kitty_flags: answers_.kitty_keyboard = true; break;
    case TerminalReport::Kind::modify_other_keys: answers_.modify_other_keys = true; break;
    case TerminalReport::Kind::cursor_style: answers_.cursor_style = report.value; break;
    case TerminalReport::Kind::synchronized_output:
      // 1: set, 2: reset; 0 and 4 say the mode is unknown or fixed.
      answers_.synchronized_output = report.value == 1 || report.value == 2;
      break;
    case TerminalReport::Kind::other: break;
  }
  // On a slow line the answers may come after the first screen: the
  // keyboard modes and synchronized output are taken then.
  adopt_answers();
}

void TerminalConsole::clear_screen() {
  screen_.clear_screen();
  drawn_ = true;
}

void TerminalConsole::set_color(ColorCode code) {
  caller_ = __builtin_return_address(0);
  if (!screen_.set_color(code)) end_on_error("Illegal function call");
}

void TerminalConsole::print_line(std::string_view codes) {
  if (host_.output_is_terminal()) {
    screen_.print_line(codes);
    drawn_ = true;
  } else {
    host_.write_output(utf8_from_cp437(codes) + std::string(kLineEnd));
  }
}

void TerminalConsole::emit_text(std::string_view codes) {
  if (host_.output_is_terminal()) {
    for (char c : codes) screen_.put_char(static_cast<std::uint8_t>(c));
    drawn_ = true;
  } else {
    host_.write_output(utf8_from_cp437(codes));
  }
}

void TerminalConsole::emit_line_end() {
  if (host_.output_is_terminal()) {
    screen_.new_line();
  } else {
    host_.write_output(kLineEnd);
  }
}

void TerminalConsole::show() {
  if (!host_.has_screen()) return;
  std::string bytes = renderer_.frame(screen_);
  if (pending_bell_) {
    bytes += '\a';  // BEL: the terminal bell
    pending_bell_ = false;
  }
  if (!bytes.empty()) host_.write_screen(bytes);
}

void TerminalConsole::read_answer() {
  caller_ = __builtin_return_address(0);
  const bool show_mark = host_.input_is_terminal() || host_.output_is_terminal();
  for (;;) {
    emit_text(kPrompt);
    LineEditor editor(screen_);
    drawn_ = drawn_ || host_.has_screen();
    for (;;) {
      if (show_mark) {
        screen_.set_cursor_form(editor.line().insert_mode ? CursorForm::insert : CursorForm::normal);
      }
      std::optional<Key> key = wait_for_key();
      if (show_mark) screen_.set_cursor_form(CursorForm::hidden);
      if (!key) {
        editor.move_screen_cursor_to_end();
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
    if (host_.output_is_terminal()) {
      screen_.new_line();
    } else {
      host_.write_output(utf8_from_cp437(editor.line().chars) + std::string(kLineEnd));
      if (host_.input_is_terminal()) screen_.new_line();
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

bool TerminalConsole::answer_equals(std::string_view expected) const { return answer_ == expected; }

void TerminalConsole::pause_seconds(std::int32_t seconds) {
  show();
  const bool watch_keys = host_.input_is_terminal();
  // Keys typed before the pause are queued for the next line; they do not
  // shorten it.
  if (watch_keys) take_available_input();
  PauseClock clock(seconds, host_.now_ns());
  while (clock.state().waiting) {
    if (wait_once(clock.deadline_ns(), watch_keys)) clock.observe_key();
    clock.observe_time(host_.now_ns());
  }
}

void TerminalConsole::end_program() { stop(EndReason::normal_end, kExitSuccess); }

void TerminalConsole::end_on_break() { stop(EndReason::break_key, kExitSuccess); }

void TerminalConsole::end_on_error(std::string_view message) {
  emit_line_end();
  emit_text(fatal_report(message, host_.code_offset(caller_)));
  emit_line_end();
  stop(EndReason::fatal_error, kExitFailure);
}

void TerminalConsole::break_off() {
  discard_keys();
  for (char c : kBreak) screen_.put_char(static_cast<std::uint8_t>(c));
  if (!host_.output_is_terminal()) host_.write_output(std::string(kBreak) + std::string(kLineEnd));
  end_on_break();
}

void TerminalConsole::start_failure(std::string_view message) {
  host_.write_output(std::string(kLineEnd) + std::string(message) + std::string(kLineEnd));
  stop(EndReason::start_failure, kExitFailure);
}

void TerminalConsole::stop(EndReason reason, int status) {
  if (!stopping_) {
    stopping_ = true;
    if (reason != EndReason::normal_end && reason != EndReason::start_failure &&
        host_.input_is_terminal() && host_.output_is_terminal()) {
      return_prompt();
    }
    if (host_.has_screen() && drawn_) {
      screen_.remove_key_bar();
      screen_.set_cursor_form(CursorForm::normal);
      show();
    }
  }
  host_.exit_process(status);
  std::abort();  // a host's exit_process does not return
}

void TerminalConsole::return_prompt() {
  emit_line_end();
  emit_text(kReturnPrompt);
  show();
  const std::int64_t delay_end = host_.now_ns() + kReturnPromptDelayNs;
  while (host_.now_ns() < delay_end) wait_once(delay_end, false);
  discard_keys();
  while (!wait_once(std::nullopt, true)) {
  }
  emit_line_end();
}

bool TerminalConsole::take_available_input() {
  if (input_ended_) return false;
  ReadResult read = host_.read_input();
  if (!read.bytes.empty()) decoder_.feed(read.bytes, now_ms());
  if (read.ended) {
    // A terminal that goes away leaves nothing to draw on or read from.
    if (host_.input_is_terminal()) host_.exit_process(kExitFailure);
    input_ended_ = true;
    decoder_.finish();
  }
  return collect_keys();
}

bool TerminalConsole::collect_keys() {
  bool went_down = false;
  while (std::optional<Key> key = decoder_.next_key()) {
    if (key->event == KeyEvent::release) continue;
    went_down = true;
    if (key->kind != KeyKind::modifier) keys_.push_back(*key);
  }
  while (std::optional<TerminalReport> report = decoder_.next_report()) take_report(*report);
  return went_down;
}

bool TerminalConsole::handle_wait(const WaitResult& result) {
  if (result.resized) {
    const TerminalSize size = host_.terminal_size();
    renderer_.resize(size.rows, size.columns);
  }
  if (result.continued) renderer_.invalidate();
  if ((result.resized || result.continued) && drawn_) show();
  if (result.interrupted) {
    keys_.push_back(plain_key(KeyKind::break_key));
    return true;
  }
  return false;
}

std::optional<Key> TerminalConsole::wait_for_key() {
  for (;;) {
    // Enough waiting keys for a run are read ahead, and no more: endless
    // input that never finishes a line must not fill the memory.
    if (keys_.size() < static_cast<std::size_t>(kMaxRunLength)) take_available_input();
    if (!keys_.empty()) {
      Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (input_ended_) return std::nullopt;
    show();
    wait_once(std::nullopt, true);
  }
}

bool TerminalConsole::wait_once(std::optional<std::int64_t> deadline_ns, bool watch_input) {
  if (std::optional<std::int64_t> escape = decoder_.deadline()) {
    const std::int64_t escape_ns = *escape * 1'000'000;
    if (!deadline_ns || escape_ns < *deadline_ns) deadline_ns = escape_ns;
  }
  const WaitResult result = host_.wait(deadline_ns, watch_input);
  bool went_down = handle_wait(result);
  if (result.input_ready && take_available_input()) went_down = true;
  if (result.timed_out) {
    decoder_.expire(now_ms());
    if (collect_keys()) went_down = true;
  }
  return went_down;
}

void TerminalConsole::discard_keys() {
  if (host_.input_is_terminal()) {
    host_.discard_input();
    while (!input_ended_ && !host_.read_input().bytes.empty()) {
    }
  }
  decoder_.finish();
  while (decoder_.next_key()) {
  }
  collect_keys();
  keys_.clear();
}

std::int64_t TerminalConsole::now_ms() { return host_.now_ns() / 1'000'000; }

}  // namespace console
