// The Host on a Unix terminal: termios, the standard descriptors, signals
// and the monotonic clock, every change kept on an undo
// stack that every end runs, signals and crashes included.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/host.h"

namespace unix_host {

// The host on a Unix terminal. One instance for the whole run.
class UnixHost final : public terminal::Host {
 public:
  UnixHost();
  ~UnixHost() override;

  bool input_is_terminal() const override { return input_is_terminal_; }
  bool output_is_terminal() const override { return output_is_terminal_; }
  bool has_screen() const override { return screen_fd_ >= 0; }
  bool keys_as_lines() const override { return keys_as_lines_; }
  bool output_adds_carriage_return() const override { return output_adds_carriage_return_; }
  console::DisplaySize terminal_size() override;
  bool is_linux_console() const override { return linux_console_; }
  terminal::TerminalFacts terminal_facts() const override { return facts_; }
  std::int64_t now_ns() override;
  terminal::WaitResult wait(std::optional<std::int64_t> deadline_ns, bool watch_input) override;
  terminal::ReadResult read_input() override;
  void fail_read(int error) override;
  void discard_input() override;
  void write_screen(std::string_view bytes) override;
  void write_output(std::string_view bytes) override;
  std::optional<std::string> take_terminal() override;
  void retake_terminal() override;
  void add_terminal_mode(std::string_view set, std::string_view reset,
                         bool discard_input = false) override;
  void write_before_restore(std::string_view bytes) override { before_restore_ += bytes; }
  void restore() override;

  // Adds a step that puts something back at the end, with the bytes that
  // put it back from a signal handler (written to the screen's terminal).
  void push_undo(std::function<void()> undo, std::string_view emergency_bytes = {});

 private:
  void install_signal_handlers();
  // Ends with status 1, saying nothing, after a write to `failed_fd` (-1:
  // none) failed because the other side has gone.
  [[noreturn]] void quiet_end(int failed_fd);
  // Ends with status 1 after a write to `failed_fd` (-1: none) or a read
  // failed with `error`, with one line to standard error once the terminal
  // is put back: "virpeloka: <what>: <the error's text>".
  [[noreturn]] void failure_end(int failed_fd, const char* what, int error);

  int input_fd_ = 0;
  int output_fd_ = 1;
  int screen_fd_ = -1;
  bool own_screen_fd_ = false;
  bool output_closed_ = false;  // standard output was closed at start
  bool input_is_terminal_ = false;
  bool output_is_terminal_ = false;
  bool linux_console_ = false;
  bool keys_as_lines_ = false;
  bool output_adds_carriage_return_ = false;
  terminal::TerminalFacts facts_;
  bool terminal_taken_ = false;
  int termios_fd_ = -1;            // where the terminal's settings are read and set
  struct termios found_settings_ {};  // the terminal's settings at start
  std::vector<std::function<void()>> undo_steps_;
  std::string mode_bytes_;  // what retake_terminal() sends after raw mode
  std::string end_message_;  // the line a failure end writes to standard error
  // The locale's character set, when it cannot show the story's letters:
  // every end names it in a line to standard error after the terminal is put
  // back. Empty otherwise.
  std::string unshowable_codeset_;
  std::string before_restore_;   // the last frame, sent with the restore's bytes
  bool resets_written_ = false;  // restore() sent every mode's reset at once
  bool input_polled_ = false;    // the last wait() saw input to read: no poll before the read
  // How many of the next bytes read were typed before the game took the
  // terminal, with their Enter turned into LF by the cooked mode.
  std::size_t cooked_input_left_ = 0;
};

}  // namespace unix_host
