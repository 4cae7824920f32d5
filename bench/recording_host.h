// A host for running the game in-process on a scripted keyboard and a fake
// clock, recording every write to the terminal and the Screen it showed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/host.h"
#include "console/screen.h"

namespace bench {

// One arrival of input: the bytes of one key press (or a terminal's answer),
// and what the frames it causes are counted as.
struct KeyChunk {
  std::string bytes;
  std::string label;
};

// One frame: everything written between two waits of the console, the
// number of write calls it took, and the Screen at the frame's last write.
struct RecordedFrame {
  std::string label;
  std::string bytes;
  int writes = 0;
  console::Screen screen;
};

// Thrown by end_run() to leave the game's run; carries the status.
struct RunEnded {
  int status = 0;
};

// Thrown by wait() when the script has no key left for a wait without limit.
struct ScriptEnded {};

// The host of a walk. Input comes one chunk per wait; a wait with a deadline
// further off than kPauseThresholdNs is a pause, which the clock ends (no key
// is given during it), so pauses last their full length on the fake clock.
class RecordingHost final : public terminal::Host {
 public:
  static constexpr std::int64_t kPauseThresholdNs = 200'000'000;
  // Time that passes between two key presses.
  static constexpr std::int64_t kKeyIntervalNs = 120'000'000;

  explicit RecordingHost(std::vector<KeyChunk> script);

  // From here on, writes are frames; before, they count as the set-up.
  // `screen` is the console's Screen, copied at each write.
  void begin_frames(const console::Screen& screen);
  // Closes the frame in progress, if any (the end of a run).
  void close_frame();

  const std::string& setup_bytes() const { return setup_bytes_; }
  int setup_writes() const { return setup_writes_; }
  const std::vector<RecordedFrame>& frames() const { return frames_; }
  int pauses() const { return pauses_; }
  std::int64_t paused_ns() const { return paused_ns_; }

  bool input_is_terminal() const override { return true; }
  bool output_is_terminal() const override { return true; }
  bool has_screen() const override { return true; }
  console::DisplaySize terminal_size() override { return {}; }
  bool is_linux_console() const override { return false; }
  std::int64_t now_ns() override { return now_ns_; }
  terminal::WaitResult wait(std::optional<std::int64_t> deadline_ns, bool watch_input) override;
  terminal::ReadResult read_input() override;
  void discard_input() override { released_.reset(); }
  void write_screen(std::string_view bytes) override;
  void write_output(std::string_view bytes) override { write_screen(bytes); }
  std::optional<std::string> take_terminal() override;
  void retake_terminal() override {}
  // The end of the run: closes the frame in progress.
  void restore() override;
  // The process's end for a walk: leaves the game's run with RunEnded.
  [[noreturn]] static void end_run(int status);

 private:
  std::vector<KeyChunk> script_;
  std::size_t next_chunk_ = 0;
  std::optional<std::string> released_;  // given by wait(), not yet read
  std::string label_ = "start";          // what the next frame is counted as
  std::int64_t now_ns_ = 1'000'000'000'000;
  const console::Screen* screen_ = nullptr;
  std::optional<RecordedFrame> open_frame_;
  std::string setup_bytes_;
  int setup_writes_ = 0;
  std::vector<RecordedFrame> frames_;
  int pauses_ = 0;
  std::int64_t paused_ns_ = 0;
};

}  // namespace bench
