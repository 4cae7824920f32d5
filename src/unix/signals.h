// Signals on Unix: the handlers, the state they read, the emergency restore
// they run, the events they pass to the main loop, and the stop. Signal
// handlers are process-wide, and so is this: one set for the whole run.
#pragma once

#include <signal.h>
#include <termios.h>

#include <functional>
#include <string_view>

namespace unix_host {

// What the signals that became events of the main loop asked for.
struct SignalEvents {
  bool resized = false;         // SIGWINCH
  bool continued = false;       // SIGCONT
  bool interrupted = false;     // SIGINT from outside
  bool stop_requested = false;  // SIGTSTP from outside
};

// At start, before anything else: notes which signals were ignored, gives
// the handlers a stack of their own (so that the SIGSEGV of an overflowed
// stack still runs one) and reports the faults that come before the game's
// handlers are in place.
void prepare_signals();

// Installs the game's handlers and the pipe they write events to; false
// (errno set) when the pipe cannot be made, and then nothing is installed.
// `put_back` becomes the step that puts the old handlers back.
bool install_signal_handlers(std::function<void()>& put_back);

// The descriptor that is readable while events wait.
int signal_events_fd();

// Takes every event that waits.
SignalEvents take_signal_events();

// Stops the process for a stop request: the terminal put back as a dying
// process does it (the settings at once, the last bytes in a bounded time,
// every ending signal free to end the game meanwhile), then the stop, unless
// a SIGCONT that came after the request cancels it. Returns once continued.
void stop_process();

// What the emergency restore puts back: the settings `found` on
// `termios_fd`, and the bytes given to add_emergency_reset() on `screen_fd`
// (-1: none).
void keep_for_emergency(int screen_fd, int termios_fd, const struct termios& found);
// A screen that can no longer be written to.
void forget_emergency_screen();
// After the orderly restore: nothing is left to put back.
void forget_emergency();
// Adds bytes that put a mode back, in front of those added before; false
// when they do not fit, and then emergency_resets() is not whole any more.
bool add_emergency_reset(std::string_view bytes);
// Every reset added, last first.
std::string_view emergency_resets();
bool emergency_resets_whole();
// The emergency restore also throws away the unread keystrokes.
void discard_input_at_emergency_end();
// The terminal is taken (again): a later signal restores it once more.
void note_terminal_taken();

// Blocks every signal whose handler reads the shared state, for the scope.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

}  // namespace unix_host
