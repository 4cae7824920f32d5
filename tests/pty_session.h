// Runs a program (the game) in a pseudo-terminal whose output goes through a
// VtScreen, so tests read what a user would see.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vterm_screen.h"

namespace testterm {

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  std::string term = "xterm-256color";
  // Files for the child's standard input and output instead of the
  // pseudo-terminal (empty: the terminal).
  std::string stdin_path;
  std::string stdout_path;
  // Whether the session passes the emulator's replies to queries back.
  bool answer_queries = true;
};

// The child's end: exit status, or the signal that killed it.
struct ExitResult {
  bool exited = false;
  int status = 0;
  int signal = 0;
};

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options = {},
                      std::vector<std::string> argv = {VIRPELOKA_BINARY});
  ~PtySession();  // kills the child if it still runs

  // Writes bytes as typed keys.
  void send(std::string_view bytes);
  // Reads output until none comes for `quiet` (or `limit` runs out).
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(150),
              std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Reads output until `text` stands on the screen; false after `limit`.
  bool wait_for_text(std::string_view text,
                     std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Waits for the child to end, reading its output meanwhile.
  std::optional<ExitResult> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(5));
  void send_signal(int signal);
  void resize(int rows, int columns);

  VtScreen& screen();
  // Everything the child wrote to the terminal so far.
  const std::string& output() const;
  // The pseudo-terminal's settings as the child sees them (termios, raw bytes
  // compared as a whole), for checking that a run puts them back.
  std::string terminal_settings() const;
  int child_pid() const;
};

}  // namespace testterm
