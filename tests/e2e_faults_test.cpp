// End-to-end tests of the game under faults of what surrounds it: a
// terminal that takes no output, standard descriptors closed or left
// non-blocking, signals ignored from the start, writes and reads that fail,
// and where each end leaves the cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"
#include "vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using testterm::died_of;
using testterm::dump;
using testterm::exited_with;
using testterm::kOpening;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::rows_read;
using testterm::TempDir;
using testterm::visible;

std::vector<std::string> with_prompt(std::vector<std::string> rows, const std::string& typed = "") {
  rows.push_back(typed.empty() ? "?" : "? " + typed);
  return rows;
}

// Starts the game on a terminal and waits for the opening's prompt.
std::unique_ptr<PtySession> start_at_opening(const PtyOptions& options = {}) {
  auto game = std::make_unique<PtySession>(options);
  game->wait_until([&] {
    return game->screen().cursor_visible() && rows_read(game->screen(), 1, with_prompt(kOpening), 6);
  });
  return game;
}

// ---------------------------------------------------------------------------
// A terminal that takes no output.

// A signal sent while the game's write to the terminal is blocked, and how
// the game ends: death by the signal, or an exit status.
struct FrozenEndCase {
  int signal;
  bool dies;
  int status;
};

void PrintTo(const FrozenEndCase& end, std::ostream* out) { *out << sigabbrev_np(end.signal); }

class FrozenTerminalTest : public ::testing::TestWithParam<FrozenEndCase> {};

TEST_P(FrozenTerminalTest, EndsAndLeavesTheTerminalsFlagsAsFound) {
  const FrozenEndCase& end = GetParam();
  std::unique_ptr<PtySession> game = start_at_opening();
  ASSERT_TRUE(rows_read(game->screen(), 1, with_prompt(kOpening), 25)) << dump(game->screen());
  const int flags = game->terminal_status_flags();
  // Nobody reads the terminal any more; each resize redraws the whole
  // screen, until the kernel's buffer is full and the game's write blocks.
  bool blocked = false;
  for (int resize = 0; resize < 5000 && !blocked; ++resize) {
    game->resize(resize % 2 == 0 ? 30 : 25, resize % 2 == 0 ? 100 : 80);
    usleep(2000);
    blocked = game->in_write();
  }
  ASSERT_TRUE(blocked) << "the game's write never blocked";
  usleep(50000);
  ASSERT_TRUE(game->in_write());

  game->send_signal(end.signal);
  const std::optional<testterm::ExitResult> result = game->wait_exit_unread(3s);
  ASSERT_TRUE(result) << "the game did not end while its terminal took no output";
  if (end.dies) {
    EXPECT_TRUE(died_of(result, end.signal));
  } else {
    EXPECT_TRUE(exited_with(result, end.status));
  }
  // The file description is the shell's too: O_NONBLOCK is not left set.
  EXPECT_EQ(game->terminal_status_flags(), flags);
  EXPECT_EQ(game->terminal_settings(), game->initial_terminal_settings());
}

INSTANTIATE_TEST_SUITE_P(Signals, FrozenTerminalTest,
                         ::testing::Values(FrozenEndCase{SIGTERM, true, 0},
                                           FrozenEndCase{SIGHUP, true, 0},
                                           FrozenEndCase{SIGQUIT, true, 0},
                                           FrozenEndCase{SIGSEGV, true, 0},
                                           // The division report cannot get through either.
                                           FrozenEndCase{SIGFPE, false, 1}),
                         [](const ::testing::TestParamInfo<FrozenEndCase>& info) {
                           return std::string(sigabbrev_np(info.param.signal));
                         });

}  // namespace
