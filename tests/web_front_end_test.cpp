// The page's front end compiled natively: its key intake and its waits, with
// the page's calls (web/page.h) played by this test, a fake clock and key
// events that the fake page reports while the program waits.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/key_rules.h"
#include "console/screen.h"
#include "web/page.h"
#include "web/web_front_end.h"

namespace {

// What the fake page saw, and what it does when the program waits.
struct FakePage {
  double now_ms = 5000;
  std::vector<std::pair<double, int>> waits;  // (timeout, watch_keys) of each wait
  std::vector<int> ended;
  int starts = 0;
  int shows = 0;
  // Run while the program waits: reports keys, lets time pass.
  std::function<void()> during_wait;
};

FakePage* g_page = nullptr;

// The page's halt: the run stays suspended for good.
struct Halted {};

}  // namespace

extern "C" {
void page_start(const char*) { ++g_page->starts; }
void page_show(const void*, int, int, int, int, int, int, int) { ++g_page->shows; }
void page_wait(double timeout_ms, int watch_keys) {
  g_page->waits.emplace_back(timeout_ms, watch_keys);
  if (g_page->during_wait) g_page->during_wait();
}
void page_ended(int status) { g_page->ended.push_back(status); }
void page_halt() { throw Halted{}; }
double page_now_ms() { return g_page->now_ms; }
}

namespace web {
namespace {

constexpr std::uint32_t kPress = static_cast<std::uint32_t>(console::KeyEvent::press);
constexpr std::uint32_t kRelease = static_cast<std::uint32_t>(console::KeyEvent::release);

class WebFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override { g_page = &page; }
  void TearDown() override { g_page = nullptr; }
  FakePage page;
};

TEST_F(WebFrontEndTest, StartDescribesAScreenWithAKeyboardAndNoTranscript) {
  WebFrontEnd front_end;
  const std::optional<console::RunDescription> run = front_end.start();
  ASSERT_TRUE(run);
  EXPECT_EQ(page.starts, 1);
  EXPECT_TRUE(run->keyboard);
  EXPECT_FALSE(run->typed_lines);
  EXPECT_TRUE(run->screen);
  EXPECT_FALSE(run->transcript);
  EXPECT_EQ(run->display.rows, console::kDefaultHeight);
  EXPECT_EQ(run->display.columns, console::kDefaultWidth);
}

TEST_F(WebFrontEndTest, KeyEventsBecomeKeysOnceTheRunHasStarted) {
  WebFrontEnd front_end;
  virpeloka_key_event('a', 0, kPress, 0);  // before start: nobody receives it
  front_end.start();
  const struct {
    std::uint32_t code;
    std::uint32_t modifiers;
    std::uint32_t event;
    std::uint32_t shifted;
  } events[] = {
      {'a', 0, kPress, 0},
      {'a', 0, kRelease, 0},             // a release: dropped
      {console::kKeyLeftShift, console::kShift, kPress, 0},  // a modifier alone: not queued
      {'1', console::kShift, kPress, '!'},        // the shifted character
      {console::kKeyEnter, 0, kRelease + 1, 0},   // no such event: dropped
      {console::kKeyEnter, 0, kPress, 0},
  };
  for (const auto& e : events) virpeloka_key_event(e.code, e.modifiers, e.event, e.shifted);
  std::deque<console::Key> keys;
  const console::KeyIntake intake = front_end.take_keys(keys);
  EXPECT_TRUE(intake.went_down);
  EXPECT_FALSE(intake.ended);
  const std::deque<console::Key> expected = {console::character_key('a'), console::character_key('!'),
                                    console::plain_key(console::KeyKind::enter)};
  EXPECT_EQ(keys, expected);
  keys.clear();
  EXPECT_FALSE(front_end.take_keys(keys).went_down) << "the events were taken once";
  EXPECT_TRUE(keys.empty());
}

TEST_F(WebFrontEndTest, AModifierGoingDownCountsAsAKeyThatWentDown) {
  WebFrontEnd front_end;
  front_end.start();
  virpeloka_key_event(console::kKeyLeftControl, console::kCtrl, kPress, 0);
  std::deque<console::Key> keys;
  EXPECT_TRUE(front_end.take_keys(keys).went_down);
  EXPECT_TRUE(keys.empty());
}

// The page is asked to wait for the time left to the deadline (none: no
// limit, passed: none at all), and not at all when keys it watches for are
// already there.
TEST_F(WebFrontEndTest, WaitsAsLongAsTheDeadlineLeavesUnlessKeysAreThere) {
  const console::Screen screen;
  const struct {
    const char* name;
    std::optional<std::int64_t> deadline_ms;
    bool watch_keys;
    bool key_waiting;
    std::vector<std::pair<double, int>> waits;
  } cases[] = {
      {"deadline ahead", 5250, true, false, {{250, 1}}},
      {"no deadline", std::nullopt, true, false, {{-1, 1}}},
      {"deadline passed", 4000, false, false, {{0, 0}}},
      {"key waiting", 6000, true, true, {}},
      // A pause that does not watch keys sleeps on with keys waiting.
      {"key waiting, not watched", 6000, false, true, {{1000, 0}}},
  };
  for (const auto& c : cases) {
    page = FakePage{};
    WebFrontEnd front_end;
    front_end.start();
    if (c.key_waiting) virpeloka_key_event('x', 0, kPress, 0);
    std::deque<console::Key> keys;
    std::optional<std::int64_t> deadline_ns;
    if (c.deadline_ms) deadline_ns = *c.deadline_ms * 1'000'000;
    const console::KeyIntake intake = front_end.wait(screen, deadline_ns, c.watch_keys, keys);
    EXPECT_EQ(page.waits, c.waits) << c.name;
    EXPECT_EQ(intake.went_down, c.key_waiting) << c.name;
    EXPECT_FALSE(intake.ended) << c.name;
  }
}

TEST_F(WebFrontEndTest, AKeyReportedDuringTheWaitIsTakenByIt) {
  const console::Screen screen;
  WebFrontEnd front_end;
  front_end.start();
  page.during_wait = [] {
    g_page->now_ms += 40;
    virpeloka_key_event('7', 0, kPress, 0);
  };
  std::deque<console::Key> keys;
  EXPECT_TRUE(front_end.wait(screen, std::nullopt, true, keys).went_down);
  EXPECT_EQ(keys, std::deque<console::Key>{console::character_key('7')});
  EXPECT_EQ(front_end.now_ns(), 5040 * 1'000'000LL);
}

TEST_F(WebFrontEndTest, DiscardThrowsAwayTheEventsNotYetTaken) {
  WebFrontEnd front_end;
  front_end.start();
  virpeloka_key_event('x', 0, kPress, 0);
  front_end.discard_keys();
  std::deque<console::Key> keys;
  EXPECT_FALSE(front_end.take_keys(keys).went_down);
  EXPECT_TRUE(keys.empty());
}

TEST_F(WebFrontEndTest, EndTellsThePageTheStatusAndStopsReceiving) {
  WebFrontEnd front_end;
  front_end.start();
  EXPECT_THROW(front_end.end(1), Halted);
  EXPECT_EQ(page.ended, std::vector<int>{1});
  EXPECT_EQ(WebFrontEnd::receiver(), nullptr);
}

}  // namespace
}  // namespace web
