// The machine as the terminal front end needs it: the standard streams, the
// terminal, the monotonic clock and signals. The Unix host
// (src/unix/) is the only code that touches termios, file descriptors,
// signals and clocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "terminal/terminal_facts.h"

namespace terminal {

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
  int error = 0;       // the read failed with this error number: see fail_read()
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
  // Whether the keyboard's terminal keeps its own line editing and echo, and
  // hands over each line when it is finished: a terminal that cannot place
  // its cursor, where no screen is drawn.
  virtual bool keys_as_lines() const { return false; }
  // Whether standard output is a terminal that sends each line feed written
  // to it as CR LF itself (its output processing, OPOST and ONLCR, on: a
  // terminal left cooked, where no screen is drawn).
  virtual bool output_adds_carriage_return() const { return false; }
  // The terminal's size in cells.
  virtual console::DisplaySize terminal_size() = 0;
  // Whether TERM names the Linux console.
  virtual bool is_linux_console() const = 0;
  virtual TerminalFacts terminal_facts() const { return {}; }

  virtual std::int64_t now_ns() = 0;
  // Sleeps until input can be read (when `watch_input`), a signal event, or
  // the deadline (none: no limit).
  virtual WaitResult wait(std::optional<std::int64_t> deadline_ns, bool watch_input) = 0;
  // Reads what the input holds now, without waiting for more.
  virtual ReadResult read_input() = 0;
  // Ends the run after a read of the input failed with `error`, once what
  // the front end had unsent is written: the terminal put back, one line
  // saying so. A host that cannot end the run takes it as the input's end.
  virtual void fail_read(int error) { (void)error; }
  // Throws away the keystrokes the terminal holds unread.
  virtual void discard_input() = 0;

  // Writes all bytes to the terminal of the screen now, in one write where
  // it can.
  virtual void write_screen(std::string_view bytes) = 0;
  // Writes all bytes to standard output now, in one write where it can. The
  // front end gathers them and keeps their order with the screen's.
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
  // Bytes for the screen that restore() sends first, in the same write as
  // its own: the last frame and the terminal put back reach it at once.
  virtual void write_before_restore(std::string_view bytes) { write_screen(bytes); }
  // Puts everything the console changed in the host back, last change
  // first. Runs once; later calls write and put back nothing more.
  virtual void restore() = 0;
};

}  // namespace terminal
