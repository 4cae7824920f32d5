// The game in a tmux pane: tmux run in a pseudo-terminal whose emulator is
// the outer terminal, with the two settings the README gives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"
#include "vterm_screen.h"

namespace {

using testterm::dump;
using testterm::kOpening;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::rows_read;
using testterm::VtScreen;

// The settings the README gives: Esc passed on after 10 ms, and keys with
// modifiers passed on to a program that asks for them.
constexpr const char* kSettings =
    "set -s escape-time 10\n"
    "set -s extended-keys on\n"
    // The pane takes all 25 rows.
    "set -g status off\n";

// Ctrl+Enter as xterm sends it with modifyOtherKeys, which tmux turns on in
// the outer terminal.
const std::string kCtrlEnter = "\x1b[27;5;13~";
const std::string kHome = "\x1b[H";
const std::string kIns = "\x1b[2~";

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "virpeloka-tmux-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    const std::string settings = (directory_ / "tmux.conf").string();
    std::ofstream(settings) << kSettings;
    socket_ = (directory_ / "socket").string();
    PtyOptions options;
    // XTVERSION (CSI > q), tmux's question for the outer terminal: an
    // xterm, which tmux knows to take modifyOtherKeys.
    options.extra_replies = {{"\x1b[>q", "\x1bP>|XTerm(379)\x1b\\"}};
    // -u: UTF-8 whatever the locale.
    game_ = std::make_unique<PtySession>(
        options, std::vector<std::string>{TMUX_BINARY, "-u", "-S", socket_, "-f", settings,
                                          "new-session", VIRPELOKA_BINARY});
    std::vector<std::string> opening = kOpening;
    opening.push_back("?");
    ASSERT_TRUE(game_->wait_until([&] {
      return screen().cursor_visible() && screen().cursor_row() == 6 &&
             screen().cursor_column() == 3 && rows_read(screen(), 1, opening, 6);
    })) << dump(screen());
    game_->settle();
  }

  void TearDown() override {
    game_.reset();
    // The server outlives a client that was killed.
    const pid_t pid = fork();
    if (pid == 0) {
      execl(TMUX_BINARY, TMUX_BINARY, "-S", socket_.c_str(), "kill-server", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  void type(const std::string& keys) {
    game_->send(keys);
    game_->settle();
  }

  VtScreen& screen() { return game_->screen(); }

  std::filesystem::path directory_;
  std::string socket_;
  std::unique_ptr<PtySession> game_;
};

// With modifyOtherKeys asked for, tmux passes Ctrl+Enter on as a key of its
// own, which switches insert mode off; without it the game would read Enter.
TEST_F(TmuxTest, CtrlEnterReachesTheGame) {
  for (const std::string& keys : {std::string("abc"), kHome, kIns, kCtrlEnter, std::string("X")}) {
    type(keys);
  }
  EXPECT_TRUE(rows_read(screen(), 1, {kOpening[0], kOpening[1], kOpening[2], kOpening[3],
                                      kOpening[4], "? Xbc"},
                        25));
  EXPECT_EQ(screen().cursor_column(), 4) << dump(screen());
}

// Esc, passed on after tmux's escape-time, clears the line.
TEST_F(TmuxTest, EscClearsTheLine) {
  type("ab");
  type("\x1b");
  type("x");
  EXPECT_EQ(screen().row_text(6), "? x") << dump(screen());
  EXPECT_EQ(screen().cursor_column(), 4);
}

}  // namespace
