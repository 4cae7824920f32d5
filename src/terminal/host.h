// The machine as the terminal front end needs it: the standard streams, the
// terminal, the monotonic clock, signals and the process's end. The Unix host
// (src/unix/) is the only code that touches termios, file descriptors,
// signals and clocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// What ended a wait for input.
struct WaitResult {
  bool input_ready = false;  // input can be read (or has ended)
  bool timed_out = false;    // the deadline passed
  bool resized = false;      // the terminal changed its size
  bool continued = false;    // the process was stopped and continued: the
                             // terminal's modes and content are unknown
  bool interrupted = false;  // SIGINT came from outside: a break keystroke
};

// What a read of the input gave.
struct ReadResult {
  std::string bytes;
  bool ended = false;  // end of input, or the terminal went away
};

// The terminal's size in cells.
struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

// What the terminal's description (its terminfo entry) and the environment
// say of the terminal, read once at start. The defaults are an xterm's, and
// so is a terminal whose description is missing or unknown.
struct TerminalFacts {
  // bce: erasing fills cells in the current background colour.
  bool background_color_erase = true;
  // Se: the bytes that put the terminal's own cursor style back; empty when
  // the description has none.
  std::string cursor_style_reset;
  // Cr: the bytes that put the terminal's own cursor colour back (OSC 112);
  // empty when the description has none.
  std::string cursor_color_reset;
  // A window of GNU screen (TERM screen*, not in tmux): it answers the
  // device attributes itself and passes a DCS string's content on to the
  // terminal it runs in.
  bool gnu_screen = false;
  // A tmux pane: it answers no query for a keyboard protocol, yet passes
  // modifyOtherKeys keys to a program that turns them on.
  bool tmux = false;
};

// The host. Times are nanoseconds of a monotonic clock.
class Host {
 public:
  virtual ~Host() = default;

  virtual bool input_is_terminal() const = 0;
  virtual bool output_is_terminal() const = 0;
  // Whether there is a terminal to draw the screen on (standard output, or
  // standard input when only the output is redirected).
  virtual bool has_screen() const = 0;
  virtual TerminalSize terminal_size() = 0;
  // Whether TERM names the Linux console.
  virtual bool is_linux_console() const = 0;
  virtual TerminalFacts terminal_facts() const { return {}; }

  virtual std::int64_t now_ns() = 0;
  // Sleeps until input can be read (when `watch_input`), a signal event, or
  // the deadline (none: no limit).
  virtual WaitResult wait(std::optional<std::int64_t> deadline_ns, bool watch_input) = 0;
  // Reads what the input holds now, without waiting for more.
  virtual ReadResult read_input() = 0;
  // Throws away the keystrokes the terminal holds unread.
  virtual void discard_input() = 0;

  // Writes all bytes to the terminal of the screen, in one write where it can.
  virtual void write_screen(std::string_view bytes) = 0;
  // Writes all bytes to standard output. A host may gather them until its
  // next wait(), its end or a write to the screen, in the order written.
  virtual void write_output(std::string_view bytes) = 0;

  // Sets the terminal up for the game (raw mode, modes for drawing) and
  // notes how to put it back. Returns an error text when it cannot.
  virtual std::optional<std::string> take_terminal() = 0;
  // After a stop: takes the terminal's raw mode and drawing modes again.
  virtual void retake_terminal() = 0;
  // Sends `set` to the terminal now and after every stop, and `reset` at
  // every end, signals and crashes included. With `discard_input`, the
  // keystrokes still unread after `reset` are thrown away, since they were
  // sent in the mode's own form, which the shell would show as garbage.
  virtual void add_terminal_mode(std::string_view set, std::string_view reset,
                                 bool discard_input = false) {
    write_screen(set);
    (void)reset;
    (void)discard_input;
  }
  // The fatal error report written when an arithmetic fault stops the game.
  virtual void set_division_report(std::string_view report) { (void)report; }
  // Whether the stack can hold `bytes`.
  virtual bool stack_holds(std::size_t bytes) const {
    (void)bytes;
    return true;
  }
  // Bytes for the screen that restore() sends first, in the same write as
  // its own: the last frame and the terminal put back reach it at once.
  virtual void write_before_restore(std::string_view bytes) { write_screen(bytes); }
  // Puts everything the console changed in the host back, last change first.
  // Runs once; later calls do nothing.
  virtual void restore() = 0;
  // Ends the process with `status`; restore() has run. Never returns in a
  // real host.
  virtual void exit_process(int status) = 0;
};

}  // namespace console
