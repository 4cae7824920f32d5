// The PC clock's ticks on the monotonic clock, and the arithmetic of pauses
// measured in them.
#pragma once

#include <cstdint>
#include <optional>

namespace console {

// The clock ticks 1,193,182 / 65,536 times a second (about 18.2065).
constexpr std::int64_t kTickHzNumerator = 1193182;
constexpr std::int64_t kTickHzDenominator = 65536;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// Pauses of this many seconds or more have no time limit.
constexpr std::int32_t kUnlimitedPauseSeconds = 131072;

// The ticks that a pause of `seconds` counts: 18.2 ticks a second, rounded
// to the nearest tick; nothing for 0, negative and kUnlimitedPauseSeconds or
// more, which only a key ends.
std::optional<std::uint32_t> pause_ticks(std::int32_t seconds);

// The tick grid: tick k falls at k * 65536 / 1193182 s of the monotonic clock.
// The index of the last tick at or before `time_ns`.
std::int64_t tick_index_at(std::int64_t time_ns);
// The time of tick `index`, rounded up to the next nanosecond; INT64_MAX or
// INT64_MIN for a tick beyond the clock's range.
std::int64_t tick_time_ns(std::int64_t index);

// What a pause keeps while it runs. Invariant: counting implies waiting.
struct PauseState {
  std::uint32_t ticks_left = 0;
  bool waiting = false;
  bool counting = false;
};

// Counts a pause down on the tick grid. The count starts within the tick in
// progress at `start_ns`, so a pause of c ticks ends between c - 1 and c tick
// periods after it began.
class PauseClock {
 public:
  // Begins a pause of `seconds` at `start_ns`.
  PauseClock(std::int32_t seconds, std::int64_t start_ns);

  // The clock watch: takes the ticks that have passed by `now_ns` from
  // ticks_left; the tick that brings it to zero ends the pause.
  void observe_time(std::int64_t now_ns);
  // The keyboard watch: a key went down, which ends the pause at once.
  void observe_key();
  // When the next observe_time() can change anything: the time of the tick
  // that ends the pause; nothing while only a key can end it.
  std::optional<std::int64_t> deadline_ns() const;

  const PauseState& state() const { return state_; }

 private:
  PauseState state_;
  std::int64_t last_tick_ = 0;
};

}  // namespace console
