// Runs a program (the game) in a pseudo-terminal whose output goes through a
// VtScreen, so tests read what a user would see.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vterm_screen.h"

namespace testterm {

// An answer the emulator itself does not give: whenever the child writes
// `query`, `reply` goes back, ahead of the emulator's own replies to the
// same output (so ahead of its device attributes when both come in one go).
struct ExtraReply {
  std::string query;
  std::string reply;
};

// The kitty keyboard protocol's flags query (CSI ? u), answered "none set".
inline const ExtraReply kKittyKeyboardReply{"\x1b[?u", "\x1b[?0u"};
// xterm's modifyOtherKeys query (CSI ? 4 m), answered "level 0".
inline const ExtraReply kModifyOtherKeysReply{"\x1b[?4m", "\x1b[>4;0m"};

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  std::string term = "xterm-256color";
  // Further NAME=value entries of the child's environment, each in place of
  // the test's own. TERM, LINES, COLUMNS and TMUX are never taken from the
  // test's own.
  std::vector<std::string> environment;
  // How the emulator blanks cells: a terminal with or without bce.
  VtErase erase = VtErase::background_color;
  // Files for the child's standard streams instead of the pseudo-terminal
  // (empty: the terminal).
  std::string stdin_path;
  std::string stdout_path;
  std::string stderr_path;
  // Open descriptors for the child's standard input or output instead of
  // the terminal or the paths (the session passes on a copy; the caller
  // keeps its own), e.g. the ends of pipes.
  int stdin_fd = -1;
  int stdout_fd = -1;
  // Whether the session passes the emulator's replies to queries back.
  bool answer_queries = true;
  // Further answers, sent only while `answer_queries` holds.
  std::vector<ExtraReply> extra_replies;
  // How long every answer takes to arrive, as over a link of that round trip.
  std::chrono::milliseconds reply_delay{0};
  // The time between the bytes of the answers, as a slow link sends them
  // one by one (0: all at once).
  std::chrono::milliseconds reply_byte_interval{0};
  // true: the child leads a session of its own with the terminal as its
  // controlling terminal. false: it only gets a process group of its own
  // in the test's session, as a job of a shell with job control does; a
  // stop signal then stops it, where in a session of its own (an orphaned
  // process group) the kernel would throw the signal away.
  bool own_session = true;
  // false: in a session of its own the child has no controlling terminal,
  // as after `setsid` run away from any terminal.
  bool controlling_terminal = true;
  // Standard descriptors (0 to 2) the child starts with closed, as a
  // shell's `<&-` or `>&-` leaves them.
  std::vector<int> closed_fds;
  // Signals the child starts with ignored, as nohup or a shell's
  // background job leaves them.
  std::vector<int> ignored_signals;
  // Signals the child starts with blocked, as a parent's signal mask leaves
  // them.
  std::vector<int> blocked_signals;
  // Bytes typed before the child starts, while the terminal is still in the
  // kernel's cooked mode (they wait in its line buffer, CR turned into LF).
  std::string typed_before_start;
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
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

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
  // Waits for the child to end while its output stays unread, as on a
  // terminal that takes no output; what it wrote is read afterwards.
  std::optional<ExitResult> wait_exit_unread(
      std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Reads output until `done` holds (checked after every read and at least
  // every few milliseconds); false after `limit`.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(5));
  void send_signal(int signal);
  // Stops the terminal taking the child's output (true), as XOFF does, or
  // lets it take it again (false).
  void suspend_output(bool suspended);
  void resize(int rows, int columns);

  VtScreen& screen();
  // Whether answers wait for their time (PtyOptions::reply_delay and
  // reply_byte_interval).
  bool replies_pending() const { return !due_replies_.empty(); }
  // Everything the child wrote to the terminal so far.
  const std::string& output() const;
  // The pseudo-terminal's settings as the child sees them (termios, raw bytes
  // compared as a whole), for checking that a run puts them back.
  std::string terminal_settings() const;
  // terminal_settings() as they were before the child was started.
  const std::string& initial_terminal_settings() const;
  int child_pid() const;
  // Whether the child is stopped by a signal now (its state in /proc is T).
  bool stopped() const;
  // Whether the child sits in a write() system call now (from /proc).
  bool in_write() const;
  // How many write() system calls the child has made so far (from /proc).
  long write_calls() const;
  // The file status flags (O_NONBLOCK …) of the terminal's open file
  // description, which the child's terminal descriptors share.
  int terminal_status_flags() const;

 private:
  // Reads what the child wrote within `timeout`; true when anything came.
  bool pump(std::chrono::milliseconds timeout);
  // Takes everything readable now into the screen and the transcript.
  bool read_available();
  void take_output(std::string_view bytes);
  // Writes to the master side; while it would block, keeps reading when
  // `read_meanwhile`, so that a child blocked on output cannot stall us.
  void write_master(std::string_view bytes, bool read_meanwhile);
  bool screen_contains(std::string_view text) const;
  // The extra replies to the queries that end in output_ at or after `from`,
  // in the order of the queries.
  std::string extra_replies_from(std::size_t from) const;

  std::unique_ptr<VtScreen> screen_;
  bool answer_queries_ = true;
  std::vector<ExtraReply> extra_replies_;
  std::chrono::milliseconds reply_delay_{0};
  std::chrono::milliseconds reply_byte_interval_{0};
  // Answers waiting for their time, in the order they go out.
  struct DueReply {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::vector<DueReply> due_replies_;
  // Writes the answers whose time has come; the time left to the next.
  std::optional<std::chrono::milliseconds> send_due_replies();
  int master_fd_ = -1;
  // Kept open so that the terminal outlives the child: its settings stay
  // readable and no read of the master fails with EIO while output drains.
  int slave_fd_ = -1;
  int pid_ = -1;
  std::optional<ExitResult> exit_;
  std::string output_;
  std::string initial_settings_;
};

}  // namespace testterm
