// The console the game runs on: the Screen shown on the host's terminal, the
// answer editor fed by the key decoder, pauses on the PC clock's ticks, and
// every end of the program.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/console.h"
#include "terminal/host.h"
#include "console/line_editor.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"
#include "console/screen.h"

namespace console {

// Why the program ends; decides what is written and the exit status.
enum class EndReason : std::uint8_t { normal_end, break_key, fatal_error, start_failure };

// Exit statuses. A fatal error or a failed start is never reported as success.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// The name of the story module in the fatal error report, 8 characters.
constexpr std::string_view kStoryModuleName = "STORY   ";

// The console over a Host. One instance for the whole run; every end goes
// through stop(), which runs once and does not return.
class TerminalConsole final : public Console {
 public:
  explicit TerminalConsole(Host& host);

  // Takes the terminal over and sets the screen up from it; writes nothing.
  // Ends the program with a start-up failure when it cannot.
  void start_console();

  void clear_screen() override;
  void set_color(ColorCode code) override;
  void print_line(std::string_view codes) override;
  void read_answer() override;
  bool answer_equals(std::string_view expected) const override;
  void pause_seconds(std::int32_t seconds) override;
  [[noreturn]] void end_program() override;

  // Ends after the break key: answer input has written "*Break*".
  [[noreturn]] void end_on_break();
  // Writes the fatal error report for `message` and ends.
  [[noreturn]] void end_on_error(std::string_view message);

  const Screen& screen() const { return screen_; }
  const std::string& answer() const { return answer_; }

 private:
  // Asks the terminal what it offers (the kitty keyboard protocol, xterm's
  // modifyOtherKeys, synchronized output, its cursor style) and takes it.
  void negotiate_terminal();
  void take_report(const TerminalReport& report);
  // Takes the modes the terminal has offered so far, once the queries are out.
  void adopt_answers();
  [[noreturn]] void stop(EndReason reason, int status);
  [[noreturn]] void start_failure(std::string_view message);
  [[noreturn]] void break_off();
  void return_prompt();

  // Output routed by where standard output goes: the screen, or the stream.
  void emit_text(std::string_view codes);
  void emit_line_end();
  // Brings the terminal up to date with the Screen, in one write.
  void show();

  // Moves what the input holds now into the key queue. Returns true when a
  // key went down (a modifier alone counts; releases do not).
  bool take_available_input();
  bool collect_keys();
  // Acts on what ended a wait: redraws, a break from outside. Returns true
  // when a key went down.
  bool handle_wait(const WaitResult& result);
  // The next key for the editor, waiting for it; nothing when the input has
  // ended.
  std::optional<Key> wait_for_key();
  // Sleeps until input, a signal's event, `deadline_ns` or the decoder's own
  // deadline, whichever is first, and takes what came. Returns true when a
  // key went down.
  bool wait_once(std::optional<std::int64_t> deadline_ns, bool watch_input);
  void discard_keys();
  std::int64_t now_ms();

  Host& host_;
  Screen screen_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  std::string answer_;
  bool input_ended_ = false;
  bool drawn_ = false;  // the run has written to the screen
  bool pending_bell_ = false;
  bool stopping_ = false;
  const void* caller_ = nullptr;

  // What the terminal answered to the queries at start.
  struct TerminalAnswers {
    bool device_attributes = false;
    bool kitty_keyboard = false;
    bool modify_other_keys = false;
    bool synchronized_output = false;
    std::optional<int> cursor_style;
  };
  TerminalAnswers answers_;
  bool negotiated_ = false;           // the wait for the answers is over
  bool keyboard_mode_taken_ = false;  // kitty or modifyOtherKeys is pushed
};

}  // namespace console
