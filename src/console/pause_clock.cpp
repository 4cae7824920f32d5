#include "console/pause_clock.h"

namespace console {

std::optional<std::uint32_t> pause_ticks(std::int32_t seconds) {
  if (seconds < 1 || seconds >= kUnlimitedPauseSeconds) return std::nullopt;
  return static_cast<std::uint32_t>(18 * seconds + (seconds + 2) / 5);
}

std::int64_t tick_index_at(std::int64_t time_ns) {
  const __int128 scaled = static_cast<__int128>(time_ns) * kTickHzNumerator;
  const __int128 period = static_cast<__int128>(kTickHzDenominator) * kNanosecondsPerSecond;
  __int128 index = scaled / period;
  if (scaled < 0 && index * period != scaled) --index;
  return static_cast<std::int64_t>(index);
}

std::int64_t tick_time_ns(std::int64_t index) {
  const __int128 scaled = static_cast<__int128>(index) * kTickHzDenominator * kNanosecondsPerSecond;
  __int128 time = scaled / kTickHzNumerator;
  if (scaled > 0 && time * kTickHzNumerator != scaled) ++time;
  return static_cast<std::int64_t>(time);
}

PauseClock::PauseClock(std::int32_t seconds, std::int64_t start_ns)
    : last_tick_(tick_index_at(start_ns)) {
  state_.waiting = true;
  if (auto ticks = pause_ticks(seconds)) {
    state_.ticks_left = *ticks;
    state_.counting = true;
  }
}

void PauseClock::observe_time(std::int64_t now_ns) {
  if (!state_.counting) return;
  const std::int64_t tick = tick_index_at(now_ns);
  if (tick <= last_tick_) return;
  const std::int64_t passed = tick - last_tick_;
  last_tick_ = tick;
  if (passed >= state_.ticks_left) {
    state_.ticks_left = 0;
    state_.counting = false;
    state_.waiting = false;
  } else {
    state_.ticks_left -= static_cast<std::uint32_t>(passed);
  }
}

void PauseClock::observe_key() {
  state_.counting = false;
  state_.waiting = false;
}

std::optional<std::int64_t> PauseClock::deadline_ns() const {
  if (!state_.counting) return std::nullopt;
  return tick_time_ns(last_tick_ + state_.ticks_left);
}

}  // namespace console
