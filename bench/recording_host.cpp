/*
 * Cuts the console's output into frames at its waits. A wait files what was written since the one
 * before, then moves the fake clock on or releases the next scripted chunk for the read that
 * follows. Ending a pause or releasing a chunk also sets the label that the next frame takes at
 * its first write.
 */
#include "recording_host.h"

#include <utility>

namespace bench {

RecordingHost::RecordingHost(std::vector<KeyChunk> script) : script_(std::move(script)) {}

void RecordingHost::begin_frames(const console::Screen& screen) { screen_ = &screen; }

void RecordingHost::close_frame() {
  if (!open_frame_) return;
  frames_.push_back(std::move(*open_frame_));
  // A moved-from optional still holds a value, so without the reset later writes would join the
  // frame already filed.
  open_frame_.reset();
}

terminal::WaitResult RecordingHost::wait(std::optional<std::int64_t> deadline_ns, bool watch_input) {
  close_frame();
  terminal::WaitResult result;
  // Strictly more: at exactly 200 ms the wait is no pause and may still take a key.
  const bool pause = deadline_ns && *deadline_ns - now_ns_ > kPauseThresholdNs;
  if (pause) {
    ++pauses_;
    paused_ns_ += *deadline_ns - now_ns_;
    now_ns_ = *deadline_ns;
    label_ = "pause ended";
    result.timed_out = true;
    return result;
  }
  // A chunk still unread holds the next one back, so a repeated wait cannot overwrite it.
  if (watch_input && !released_ && next_chunk_ < script_.size()) {
    const KeyChunk& chunk = script_[next_chunk_++];
    now_ns_ += kKeyIntervalNs;
    released_ = chunk.bytes;
    label_ = chunk.label;
    result.input_ready = true;
    return result;
  }
  if (deadline_ns) {
    // A deadline already past times out without turning the clock back.
    if (*deadline_ns > now_ns_) now_ns_ = *deadline_ns;
    result.timed_out = true;
    return result;
  }
  throw ScriptEnded{};
}

terminal::ReadResult RecordingHost::read_input() {
  terminal::ReadResult result;
  if (released_) {
    result.bytes = std::move(*released_);
    released_.reset();
  }
  return result;
}

void RecordingHost::write_screen(std::string_view bytes) {
  if (bytes.empty()) return;
  if (screen_ == nullptr) {
    setup_bytes_ += bytes;
    ++setup_writes_;
    return;
  }
  if (!open_frame_) open_frame_ = RecordedFrame{label_, {}, 0, *screen_};
  open_frame_->bytes += bytes;
  ++open_frame_->writes;
  open_frame_->screen = *screen_;
}

std::optional<std::string> RecordingHost::take_terminal() {
  // The modes UnixHost sets at start: CSI ? 7 l (autowrap off) and
  // CSI ? 25 l (hide the cursor).
  add_terminal_mode("\x1b[?7l\x1b[?25l", "\x1b[0m\x1b[?7h\x1b[?25h");
  return std::nullopt;
}

void RecordingHost::restore() {
  close_frame();
  label_ = "end";
}

void RecordingHost::end_run(int status) { throw RunEnded{status}; }

}  // namespace bench
