// The game's console rules, written once for every front end: the prompt and
// the answer editor's loop, "Redo from start", pauses on the PC clock's tick
// grid, the break key, the return prompt, the fatal error report and every
// end of the program. It reaches a display and a keyboard only through a
// FrontEnd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_operations.h"
#include "console/front_end.h"
#include "console/keys.h"
#include "console/screen.h"

namespace console {

// Why the program ends; decides what is written and the exit status.
enum class EndReason : std::uint8_t {
  normal_end,
  break_key,
  fatal_error,
  start_failure,
  keyboard_lost,  // the keyboard's terminal went away: nothing is left to show
};

// Exit statuses. A fatal error or a failed start is never reported as success.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// The name of the story module in the fatal error report, 8 characters.
constexpr std::string_view kStoryModuleName = "STORY   ";

// The stack the story engine needs at the least: the start checks it, so
// that a stack limit below 64 KiB (ulimit -s) ends with the report "Out of
// stack space" before the first scene instead of a crash in the story.
constexpr std::size_t kStoryStackBytes = 64 * 1024;

// The report written when an arithmetic fault stops the game, line ends
// included: what a host that can meet one writes from its fault handler.
std::string arithmetic_fault_report();

// The console over a FrontEnd. One instance for the whole run; every end goes
// through stop(), which runs once and does not return.
class GameConsole final : public ConsoleOperations {
 public:
  explicit GameConsole(FrontEnd& front_end);

  // Takes the display over and sets the screen up from it; writes nothing.
  // Ends the program with a start-up failure when it cannot, and with a
  // fatal error when the process is short of memory or its stack limit
  // (none: no limit known) is below what the story needs.
  void start_console(std::optional<std::size_t> stack_limit = std::nullopt);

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

  // Where the story called the console operation now running, for the fatal
  // error report: two 16-bit halves, shown as XXXX:XXXX. The host that can
  // tell sets it; otherwise it stays 0.
  void set_call_site(std::uint32_t place) { call_site_ = place; }

  const Screen& screen() const { return screen_; }
  const std::string& answer() const { return answer_; }

 private:
  [[noreturn]] void stop(EndReason reason, int status);
  [[noreturn]] void start_failure(std::string_view message);
  [[noreturn]] void break_off();
  void return_prompt();

  // Where a piece of text goes: the Screen, the transcript, or both.
  struct Sinks {
    bool screen = false;
    bool transcript = false;
  };
  // The one output of the console's text, code page 437 codes: `write`
  // puts them on the Screen and writes them to the transcript as UTF-8,
  // `write_line` as a printed line, `end_line` starts the next row.
  void write(std::string_view codes, Sinks sinks);
  void write_line(std::string_view codes, Sinks sinks);
  void end_line(Sinks sinks);
  // Brings the display up to date with the Screen.
  void show();

  // Takes the keys that have arrived; ends the run when the keyboard went
  // away.
  void take_keys();
  // Notes what a take or wait of the keys brought. Returns whether a key
  // went down.
  bool note_intake(const KeyIntake& intake);

  // The next key for the editor, waiting for it; nothing when the input has
  // ended.
  std::optional<Key> wait_for_key();
  // Sleeps once until a key, an event of the display or `deadline_ns`.
  // Returns true when a key went down.
  bool wait_once(std::optional<std::int64_t> deadline_ns, bool watch_keys);
  void discard_keys();

  FrontEnd& front_end_;
  RunDescription run_;
  // Where the story's own text goes: the Screen, unless a transcript is
  // written instead.
  Sinks story_;
  // Where the console's own text goes (the reports, the return prompt): the
  // story's sinks once the first scene has begun; before it, on a display
  // that takes lines (a terminal), what the display shows is the shell's,
  // which the console has taken over as it found it, so the text goes out as
  // lines from the display's own cursor, below the shell's last line, and no
  // grid is drawn over it.
  Sinks console_sinks() const;
  Screen screen_;
  std::deque<Key> keys_;
  std::string answer_;
  bool drawn_ = false;  // the run has written to the screen
  bool scene_begun_ = false;  // the story has begun its first scene
  bool pending_bell_ = false;
  bool keys_ended_ = false;  // no key will ever come again
  bool stopping_ = false;
  std::uint32_t call_site_ = 0;
};

}  // namespace console
