// The tick arithmetic and the pause clock: pure, with times given by the
// test.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "console/pause_clock.h"

namespace console {
namespace {

// Checks three layers that build on each other: seconds become a count of timer ticks, nanosecond
// times map to and from a fixed grid of ticks, and PauseClock ends a pause on a boundary of that
// grid. The clock moves only when a test hands it a time or a key, so nothing here sleeps and each
// expected value is exact.
constexpr std::int64_t kMs = 1'000'000;
constexpr double kTickSeconds = 65536.0 / 1193182.0;

// The count is seconds times 18.2, rounded to nearest: 3 s gives 54.6, so 55, and 2 s gives 36.4,
// so 36. Zero, negative and above 131071 mean no limit, hence nullopt.
TEST(PauseTicks, CountsEighteenPointTwoTicksASecond) {
  const struct {
    std::int32_t seconds;
    std::optional<std::uint32_t> ticks;
  } cases[] = {
      {1, 18}, {2, 36}, {3, 55}, {5, 91}, {10, 182}, {131071, 2385492},
      {0, std::nullopt}, {-1, std::nullopt}, {131072, std::nullopt}, {INT32_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pause_ticks(c.seconds), c.ticks) << c.seconds;
}

// Exact values (from integer arithmetic of any width) at the grid's origin,
// its first ticks either side and the ends of the 64-bit clock.
TEST(TickGrid, IndexOfATimeIsExactAtTheExtremes) {
  const struct {
    std::int64_t time_ns;
    std::int64_t index;
  } cases[] = {
      {0, 0},
      {1, 0},
      {-1, -1},
      {54'925'401, 0},
      {54'925'402, 1},
      {-54'925'401, -1},
      {-54'925'402, -2},
      {86'400'000'000'000, 1'573'042},
      {9'223'372'036'811'550'962, 167'925'437'829},
      {9'223'372'036'811'550'963, 167'925'437'830},
      {INT64_MAX, 167'925'437'830},
      {-9'223'372'036'811'550'962, -167'925'437'830},
      {-9'223'372'036'811'550'963, -167'925'437'831},
      {INT64_MIN + 1, -167'925'437'831},
      {INT64_MIN, -167'925'437'831},
  };
  // The index rounds down, not toward zero, so -1 ns lies in tick -1 and tick 0 is no longer than
  // the others.
  for (const auto& c : cases) EXPECT_EQ(tick_index_at(c.time_ns), c.index) << c.time_ns;
}

TEST(TickGrid, TimeOfATickIsExactAndStopsAtTheClocksEnds) {
  const struct {
    std::int64_t index;
    std::int64_t time_ns;
  } cases[] = {
      {0, 0},
      {1, 54'925'402},
      {-1, -54'925'401},
      {18, 988'657'221},
      {1000, 54'925'401'155},
      {167'925'437'829, 9'223'372'036'756'625'561},
      {167'925'437'830, 9'223'372'036'811'550'963},
      {167'925'437'831, INT64_MAX},
      {std::int64_t{1} << 40, INT64_MAX},
      {INT64_MAX, INT64_MAX},
      {-167'925'437'830, -9'223'372'036'811'550'962},
      {-167'925'437'831, INT64_MIN},
      {-167'925'437'832, INT64_MIN},
      {INT64_MIN, INT64_MIN},
  };
  // A tick's time is its exact start rounded up to a whole nanosecond: tick 1 starts at
  // 54'925'401.49, giving 54'925'402, and tick -1 gives -54'925'401. Starts beyond 64 bits clamp
  // to the nearer end instead of wrapping.
  for (const auto& c : cases) EXPECT_EQ(tick_time_ns(c.index), c.time_ns) << c.index;
}

TEST(TickGrid, EveryTickTimeIsTheFirstNanosecondOfItsTick) {
  // The last index whose start still fits in 64 bits; the next one clamps, so the round trip below
  // would fail there.
  constexpr std::int64_t kLast = 167'925'437'830;
  const std::int64_t starts[] = {-kLast + 1, -1'000'000'000, -20, 0, 1'000'000'000, kLast - 40};
  for (std::int64_t start : starts) {
    for (std::int64_t index = start; index < start + 40; ++index) {
      ASSERT_EQ(tick_index_at(tick_time_ns(index)), index);
      ASSERT_EQ(tick_index_at(tick_time_ns(index) - 1), index - 1);
    }
  }
}

// The first tick is already partly over at the start, so a pause of n ticks lasts between n - 1
// and n of them: for 1 s, 17 to 18 ticks, or 0.934 to 0.989 s.
TEST(PauseClock, LengthsFallInTheirWindowFromAnyStartWithinATick) {
  const struct {
    std::int32_t seconds;
    double shortest;
    double longest;
  } cases[] = {
      {1, 0.934, 0.989}, {2, 1.922, 1.977}, {3, 2.966, 3.021}, {5, 4.943, 4.998}, {10, 9.941, 9.996},
  };
  for (const auto& c : cases) {
    for (int step = 0; step < 64; ++step) {
      // Start times spread over several ticks, far from the clock's origin.
      const std::int64_t start = 86'400'000'000'000 + step * 3'777'777;
      PauseClock clock(c.seconds, start);
      ASSERT_TRUE(clock.deadline_ns());
      const std::int64_t end = *clock.deadline_ns();
      clock.observe_time(end - 1);
      EXPECT_TRUE(clock.state().waiting);
      clock.observe_time(end);
      EXPECT_FALSE(clock.state().waiting);
      const double length = static_cast<double>(end - start) / 1e9;
      // The table has three decimals, so half a millisecond covers its rounding.
      EXPECT_GE(length, c.shortest - 0.0005) << c.seconds << " from " << start;
      EXPECT_LE(length, c.longest + 0.0005) << c.seconds << " from " << start;
      const std::uint32_t ticks = *pause_ticks(c.seconds);
      EXPECT_GT(length, (ticks - 1) * kTickSeconds - 1e-9);
      // The deadline is rounded up to a whole nanosecond, which can exceed n exact ticks by less
      // than 1 ns.
      EXPECT_LE(length, ticks * kTickSeconds + 1e-9);
    }
  }
}

TEST(PauseClock, CountsTicksOneByOneAsTheyPass) {
  // Just inside tick 1000, so the 18 ticks run out when tick 1018 begins.
  const std::int64_t start = tick_time_ns(1000) + 1;
  PauseClock clock(1, start);
  for (int tick = 1; tick < 18; ++tick) {
    clock.observe_time(tick_time_ns(1000 + tick));
    EXPECT_EQ(clock.state().ticks_left, static_cast<std::uint32_t>(18 - tick));
    EXPECT_TRUE(clock.state().counting);
  }
  clock.observe_time(tick_time_ns(1018));
  EXPECT_FALSE(clock.state().waiting);
  EXPECT_FALSE(clock.state().counting);
}

TEST(PauseClock, AKeyEndsAnyPauseAndUnlimitedPausesHaveNoDeadline) {
  for (std::int32_t seconds : {1, 0, -1, 131072}) {
    PauseClock clock(seconds, 5 * kMs);
    EXPECT_TRUE(clock.state().waiting);
    EXPECT_EQ(clock.deadline_ns().has_value(), seconds == 1);
    // 1000 s on, the one-second pause has ended by itself and the unlimited ones still wait; the
    // key must then leave all of them ended.
    clock.observe_time(1'000'000 * kMs);
    EXPECT_EQ(clock.state().waiting, seconds != 1);
    clock.observe_key();
    EXPECT_FALSE(clock.state().waiting);
  }
}

TEST(PauseClock, CountsTheLongestLimitedPause) {
  PauseClock clock(131071, 0);
  EXPECT_EQ(clock.state().ticks_left, 2385492u);
  // One jump over some 36 hours must count every tick passed, leaving just the last.
  clock.observe_time(*clock.deadline_ns() - 1);
  EXPECT_EQ(clock.state().ticks_left, 1u);
}

}  // namespace
}  // namespace console
