#include "console/pause_clock.h"

#include <cstdint>

namespace console {

std::optional<std::uint32_t> pause_ticks(std::int32_t seconds) {
  if (seconds < 1 || seconds >= kUnlimitedPauseSeconds) return std::nullopt;
  return static_cast<std::uint32_t>(18 * seconds + (seconds + 2) / 5);
}

namespace {

// A quotient and remainder of a * b / c over the full 128-bit product, in
// 64-bit halves so that every C++20 compiler (32-bit targets too) has it.
// Invariant of the result: whole is false when the quotient needs more than
// 64 bits; quotient and remainder are then meaningless.
struct WideQuotient {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
  bool whole = true;
};

// a * b / c for c > 0, by multiplying in 32-bit pieces and dividing bit by bit.
WideQuotient multiply_divide(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  constexpr std::uint64_t kLow = 0xffffffffu;
  const std::uint64_t a_low = a & kLow, a_high = a >> 32;
  const std::uint64_t b_low = b & kLow, b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t low_high = a_low * b_high;
  const std::uint64_t middle = (low_low >> 32) + (high_low & kLow) + (low_high & kLow);
  const std::uint64_t product_low = (middle << 32) | (low_low & kLow);
  const std::uint64_t product_high = a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32);

  WideQuotient result;
  if (product_high >= c) {
    result.whole = false;
    return result;
  }
  std::uint64_t remainder = product_high;
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = (remainder >> 63) != 0;
    remainder = (remainder << 1) | ((product_low >> bit) & 1u);
    if (carry || remainder >= c) {
      remainder -= c;
      result.quotient |= std::uint64_t{1} << bit;
    }
  }
  result.remainder = remainder;
  return result;
}

// |value| without overflow at INT64_MIN.
std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

constexpr std::uint64_t kTickPeriodScale =
    static_cast<std::uint64_t>(kTickHzDenominator) * static_cast<std::uint64_t>(kNanosecondsPerSecond);
constexpr std::uint64_t kInt64MaxMagnitude = static_cast<std::uint64_t>(INT64_MAX);

}  // namespace

std::int64_t tick_index_at(std::int64_t time_ns) {
  // |time_ns| * numerator / (denominator * 1e9) stays below 2^38: never
  // more than 64 bits.
  const WideQuotient q = multiply_divide(magnitude(time_ns), kTickHzNumerator, kTickPeriodScale);
  if (time_ns >= 0) return static_cast<std::int64_t>(q.quotient);
  // Floor of a negative quotient: one further down when it is not exact.
  return -static_cast<std::int64_t>(q.quotient) - (q.remainder != 0 ? 1 : 0);
}

std::int64_t tick_time_ns(std::int64_t index) {
  const WideQuotient q = multiply_divide(magnitude(index), kTickPeriodScale, kTickHzNumerator);
  if (index >= 0) {
    // Rounded up; a time beyond the clock's range is its last nanosecond.
    if (!q.whole || q.quotient >= kInt64MaxMagnitude) return INT64_MAX;
    return static_cast<std::int64_t>(q.quotient + (q.remainder != 0 ? 1 : 0));
  }
  // Rounding a negative time up drops its fraction; below the range is its
  // first nanosecond.
  if (!q.whole || q.quotient > kInt64MaxMagnitude) return INT64_MIN;
  return -static_cast<std::int64_t>(q.quotient);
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
