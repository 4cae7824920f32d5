// The console's rules on a front end of their own: a fake with a fake clock
// and scripted keys, so that each rule is seen for every kind of run (a
// screen with a keyboard, a transcript of a stream, typed lines) without a
// terminal below.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/front_end.h"
#include "console/game_console.h"
#include "screen_text.h"

namespace console {
namespace {

constexpr std::int64_t kMs = 1'000'000;

// The run's end, thrown by the fake so that a test sees it.
struct RunEnded {
  int status;
};

// A front end with a fake clock whose keys arrive at their times; records
// the shows and the transcript.
class FakeFrontEnd final : public FrontEnd {
 public:
  explicit FakeFrontEnd(std::optional<RunDescription> run) : run_(run) {}

  void arrive(std::int64_t at_ns, Key key) { arrivals_.push_back({at_ns, key}); }
  void type(std::int64_t at_ns, std::string_view text) {
    for (char c : text) {
      arrive(at_ns, c == '\r' ? plain_key(KeyKind::enter) : character_key(static_cast<std::uint8_t>(c)));
    }
  }
  void end_keys() { keys_end_ = true; }

  std::optional<RunDescription> start() override { return run_; }
  std::int64_t now_ns() override { return now_; }
  void show(const Screen* screen, bool bell, std::string_view text) override {
    if (screen != nullptr) {
      ++shows;
      shown = *screen;
    }
    if (bell) ++bells;
    transcript += text;
  }
  KeyIntake take_keys(std::deque<Key>& keys) override {
    KeyIntake intake;
    while (!arrivals_.empty() && arrivals_.front().at <= now_) {
      intake.went_down = take_key_event(arrivals_.front().key, keys) || intake.went_down;
      arrivals_.pop_front();
    }
    intake.ended = keys_end_ && arrivals_.empty();
    return intake;
  }
  KeyIntake wait(const Screen&, std::optional<std::int64_t> deadline_ns, bool watch_keys,
                 std::deque<Key>& keys) override {
    ++waits;
    if (watch_keys && !arrivals_.empty() && (!deadline_ns || arrivals_.front().at <= *deadline_ns)) {
      now_ = std::max(now_, arrivals_.front().at);
    } else if (watch_keys && arrivals_.empty() && keys_end_) {
      // the end is there to be taken
    } else if (deadline_ns) {
      now_ = std::max(now_, *deadline_ns);
      return {};
    } else {
      throw std::runtime_error("the console waits forever");
    }
    return take_keys(keys);
  }
  void discard_keys() override {
    while (!arrivals_.empty() && arrivals_.front().at <= now_) arrivals_.pop_front();
  }
  void end(int status) override { throw RunEnded{status}; }

  std::string transcript;
  Screen shown;
  int shows = 0;
  int bells = 0;
  int waits = 0;

 private:
  struct Arrival {
    std::int64_t at;
    Key key;
  };
  std::optional<RunDescription> run_;
  std::deque<Arrival> arrivals_;
  bool keys_end_ = false;
  std::int64_t now_ = 1000 * kMs;
};

RunDescription screen_run() { return RunDescription{}; }
RunDescription stream_run() {
  RunDescription run;
  run.keyboard = false;
  run.screen = false;
  run.transcript = true;
  return run;
}
// Typed lines whose terminal shows the transcript, with the answers it
// echoed; with `to_file`, the transcript goes elsewhere.
RunDescription typed_lines_run(bool to_file = false) {
  RunDescription run;
  run.typed_lines = true;
  run.answers_echoed = !to_file;
  run.screen = false;
  run.transcript = true;
  return run;
}

// Runs `play` on the console and returns the status it ended with
// (none: it did not end).
template <typename Play>
std::optional<int> run_console(GameConsole& console, Play play) {
  try {
    play(console);
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return std::nullopt;
}

// Every end on every kind of run: what the transcript holds, what the last
// frame shows, and the status.
TEST(GameConsoleEnds, EachEndOnEachKindOfRun) {
  enum class Script { answer_then_end, break_key, keys_end };
  const struct {
    const char* name;
    RunDescription run;
    Script script;
    int status;
    std::string transcript;
    std::string row1;  // the last frame's first row (screen runs)
    std::string row2;
  } cases[] = {
      {"screen, credits", screen_run(), Script::answer_then_end, 0, "", "? 2", ""},
      {"stream, credits", stream_run(), Script::answer_then_end, 0, "? 2\r\n", "", ""},
      // The terminal echoed the line and its end itself.
      {"typed lines, credits", typed_lines_run(), Script::answer_then_end, 0, "? ", "", ""},
      {"typed lines to a file, credits", typed_lines_run(true), Script::answer_then_end, 0,
       "? 2\r\n", "", ""},
      {"screen, break", screen_run(), Script::break_key, 0, "", "? 12*Break*",
       "Hit any key to return to system"},
      {"stream, break", stream_run(), Script::break_key, 0, "? *Break*\r\n", "", ""},
      {"typed lines, break", typed_lines_run(), Script::break_key, 0, "? *Break*\r\n", "", ""},
      // A keyboard read key by key ends when its terminal went away: at
      // once, nothing shown after the frame it was waiting on.
      {"screen, keyboard gone", screen_run(), Script::keys_end, 1, "", "?", ""},
      {"stream, input ended", stream_run(), Script::keys_end, 1,
       "? \r\nInput past end of file in module STORY    at address 0000:0000\r\n", "", ""},
      {"typed lines, input ended", typed_lines_run(), Script::keys_end, 1,
       "? \r\nInput past end of file in module STORY    at address 0000:0000\r\n", "", ""},
  };
  for (const auto& c : cases) {
    FakeFrontEnd front_end(c.run);
    switch (c.script) {
      case Script::answer_then_end: front_end.type(1010 * kMs, "2\r"); break;
      case Script::break_key:
        front_end.type(1010 * kMs, "12");
        front_end.arrive(1020 * kMs, plain_key(KeyKind::break_key));
        front_end.type(3000 * kMs, "x");  // answers the return prompt
        break;
      case Script::keys_end:
        front_end.type(1010 * kMs, "12");
        front_end.end_keys();
        break;
    }
    GameConsole console(front_end);
    const std::optional<int> status = run_console(console, [&](GameConsole& game) {
      game.start_console();
      game.clear_screen();
      game.read_answer();
      game.end_program();
    });
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(front_end.transcript, c.transcript) << c.name;
    if (c.run.screen) {
      EXPECT_EQ(trimmed_row_text(front_end.shown, 1), c.row1) << c.name;
      EXPECT_EQ(trimmed_row_text(front_end.shown, 2), c.row2) << c.name;
    } else {
      EXPECT_EQ(front_end.shows, 0) << c.name;
    }
  }
}

TEST(GameConsoleAnswers, RefusedLineIsRedoneOnTheScreenOrInTheTranscript) {
  const struct {
    const char* name;
    RunDescription run;
    std::string transcript;
  } cases[] = {
      {"screen", screen_run(), ""},
      {"stream", stream_run(), "? 1,2\r\n\r\nRedo from start\r\n? 2\r\n"},
      {"typed lines", typed_lines_run(), "? \r\nRedo from start\r\n? "},
      {"typed lines to a file", typed_lines_run(true),
       "? 1,2\r\n\r\nRedo from start\r\n? 2\r\n"},
  };
  for (const auto& c : cases) {
    FakeFrontEnd front_end(c.run);
    front_end.type(1010 * kMs, "1,2\r");
    front_end.type(1020 * kMs, "2\r");
    GameConsole console(front_end);
    EXPECT_EQ(run_console(console,
                          [](GameConsole& game) {
                            game.start_console();
                            game.read_answer();
                          }),
              std::nullopt)
        << c.name;
    EXPECT_EQ(console.answer(), "2") << c.name;
    EXPECT_EQ(front_end.transcript, c.transcript) << c.name;
    if (c.run.screen) {
      EXPECT_EQ(trimmed_row_text(console.screen(), 1), "? 1,2") << c.name;
      EXPECT_EQ(trimmed_row_text(console.screen(), 3), "Redo from start") << c.name;
      EXPECT_EQ(trimmed_row_text(console.screen(), 4), "? 2") << c.name;
    }
  }
}

// A key ends a pause where keys come from a keyboard, typed lines included;
// a stream's keys never do.
TEST(GameConsolePauses, AKeyEndsThePauseOnlyFromAKeyboard) {
  const struct {
    const char* name;
    RunDescription run;
    bool shortened;
  } cases[] = {
      {"screen", screen_run(), true},
      {"typed lines", typed_lines_run(), true},
      {"stream", stream_run(), false},
  };
  for (const auto& c : cases) {
    FakeFrontEnd front_end(c.run);
    front_end.type(1300 * kMs, "4\r");
    GameConsole console(front_end);
    run_console(console, [](GameConsole& game) {
      game.start_console();
      game.pause_seconds(2);
    });
    EXPECT_EQ(front_end.now_ns() < 2900 * kMs, c.shortened) << c.name;
    EXPECT_GE(front_end.now_ns(), c.shortened ? 1300 * kMs : 2922 * kMs) << c.name;
    run_console(console, [](GameConsole& game) { game.read_answer(); });
    EXPECT_EQ(console.answer(), "4") << c.name;
  }
}

TEST(GameConsoleStart, FailuresAndShortagesEndBeforeTheStory) {
  {
    FakeFrontEnd front_end(std::nullopt);
    GameConsole console(front_end);
    EXPECT_EQ(run_console(console, [](GameConsole& game) { game.start_console(); }), 1);
    EXPECT_EQ(front_end.transcript, "\r\nError during run-time initialization\r\n");
  }
  const struct {
    std::optional<std::size_t> stack_limit;
    std::optional<int> status;
  } limits[] = {{std::nullopt, std::nullopt}, {kStoryStackBytes, std::nullopt},
                {kStoryStackBytes - 1, 1}};
  for (const auto& c : limits) {
    FakeFrontEnd front_end(stream_run());
    GameConsole console(front_end);
    std::optional<int> status;
    try {
      console.start_console(c.stack_limit);
    } catch (const RunEnded& ended) {
      status = ended.status;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(front_end.transcript.find("Out of stack space") != std::string::npos,
              c.status.has_value());
  }
}

// A report before the first scene on a terminal keeps what the terminal
// showed: it is written as lines (after the shell's last line) with its
// return prompt, and no Screen is drawn over it. A page, which takes no
// lines, shows it on its Screen as ever.
TEST(GameConsoleStart, AReportBeforeTheFirstSceneKeepsWhatTheTerminalShowed) {
  for (bool lines_on_display : {true, false}) {
    SCOPED_TRACE(lines_on_display ? "a terminal" : "a page");
    RunDescription run;
    run.lines_on_display = lines_on_display;
    FakeFrontEnd front_end(run);
    front_end.type(9000 * kMs, "x");
    GameConsole console(front_end);
    EXPECT_EQ(run_console(console, [](GameConsole& game) { game.start_console(kStoryStackBytes - 1); }),
              1);
    const std::string report = "Out of stack space in module STORY    at address 0000:0000";
    if (lines_on_display) {
      EXPECT_EQ(front_end.transcript, "\r\n" + report + "\r\n\r\nHit any key to return to system\r\n");
      EXPECT_EQ(front_end.shows, 0);
    } else {
      EXPECT_EQ(front_end.transcript, "");
      EXPECT_GT(front_end.shows, 0);
      EXPECT_EQ(trimmed_row_text(front_end.shown, 2), report);
    }
  }
}

// The display's size picks one of the PC's text modes; anything else is
// 80 x 25.
TEST(GameConsoleStart, TheScreenTakesATextModeFromTheDisplaysSize) {
  const struct {
    DisplaySize display;
    int height;
    int width;
  } cases[] = {{{25, 80}, 25, 80}, {{50, 80}, 50, 80}, {{43, 40}, 43, 40}, {{30, 100}, 25, 80}};
  for (const auto& c : cases) {
    RunDescription run;
    run.display = c.display;
    FakeFrontEnd front_end(run);
    GameConsole console(front_end);
    console.start_console();
    EXPECT_EQ(console.screen().height, c.height);
    EXPECT_EQ(console.screen().width, c.width);
  }
}

}  // namespace
}  // namespace console
