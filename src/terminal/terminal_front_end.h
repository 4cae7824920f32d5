// The front end over a terminal: the Screen drawn by the renderer as escape
// sequences, keys decoded from the terminal's bytes (or a redirected
// stream's), the start-up questions to the terminal and the modes it offers.
// It reaches the machine only through a Host.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/front_end.h"
#include "terminal/host.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"

namespace terminal {

// How a run on a Host's terminal ends the process once the host has put
// everything back: the process's own business (src/unix/), or a test's.
using ProcessExit = void (*)(int status);

// A FrontEnd on a Host's terminal and standard streams.
class TerminalFrontEnd final : public console::FrontEnd {
 public:
  TerminalFrontEnd(Host& host, ProcessExit exit);

  std::optional<console::RunDescription> start() override;
  std::int64_t now_ns() override { return host_.now_ns(); }
  void show(const console::Screen* screen, bool bell, std::string_view transcript) override;
  console::KeyIntake take_keys(std::deque<console::Key>& keys) override;
  console::KeyIntake wait(const console::Screen& screen, std::optional<std::int64_t> deadline_ns, bool watch_keys,
                 std::deque<console::Key>& keys) override;
  void discard_keys() override;
  void end(int status) override;

 private:
  // Asks the terminal what it offers (the kitty keyboard protocol, xterm's
  // modifyOtherKeys, synchronized output) and what to put back (its cursor
  // style and colour), with its default foreground and version, and takes it.
  void negotiate_terminal();
  // Takes an answer into `answers_` while the start-up queries are
  // outstanding; drops it otherwise.
  void take_report(const TerminalReport& report);
  // Once the start-up wait is over, stops expecting answers from a terminal
  // that has sent none and holds no bytes of one.
  void stop_expecting_if_silent();
  // Takes the modes the terminal offered, once the wait for its answers ends.
  void adopt_answers();
  // Lets the renderer set the cursor's form only where the terminal's
  // description or its answer says how, and has the end put its own back.
  void adopt_cursor_style(TerminalCapabilities& capabilities);
  // Lets the renderer colour the cursor only where the end can put the
  // terminal's own colour back, and, where it cannot, gives it a form that
  // shows on black.
  void adopt_cursor_color(TerminalCapabilities& capabilities);
  // Takes the locale's character set for the keys, the screen's glyphs and
  // the transcript, and the transcript's line ends.
  void adopt_character_set(const console::RunDescription& run);

  // Moves the keys typed during the start-up questions into `keys`.
  void move_early_keys(std::deque<console::Key>& keys);
  // Reads what the input holds now, without waiting, and decodes it into
  // `keys`. Returns true when a key went down.
  bool read_keys(std::deque<console::Key>& keys);
  // Moves the decoder's keys into `keys`, and the reports to take_report().
  // Returns true when a key went down (a modifier alone counts; releases do
  // not).
  bool collect_keys(std::deque<console::Key>& keys);
  // One sleep of the host, and what it brought; `screen` is shown again when
  // the terminal lost what it showed (none: nothing shown yet).
  bool wait_for_input(const console::Screen* screen, std::optional<std::int64_t> deadline_ns,
                      bool watch_input, std::deque<console::Key>& keys);
  std::int64_t now_ms();
  // Where bytes on their way out go: the terminal of the screen, or
  // standard output's transcript.
  enum class Sink : std::uint8_t { screen, transcript };
  // Adds bytes for `sink` to what is unsent.
  void queue(Sink sink, std::string_view bytes);
  // Writes what is unsent, if anything (only when it is `only`'s): the
  // screen's bytes go out before every wait, read or discard of the keys,
  // the transcript's before every wait, and each before the other's.
  void send_unsent(std::optional<Sink> only = std::nullopt);

  Host& host_;
  ProcessExit exit_;
  Renderer renderer_;
  KeyDecoder decoder_;
  // Keys typed while the terminal's answers were awaited, kept for the game.
  std::deque<console::Key> early_keys_;
  bool input_ended_ = false;
  bool shown_ = false;  // a frame has been made for the terminal
  // The character set of the transcript, and whether its lines end in LF
  // alone (the terminal adds the CR).
  CharacterSet transcript_set_ = CharacterSet::utf8;
  bool line_feed_alone_ = false;
  // The one buffer between the front end and the host: the bytes of one
  // sink not yet written, in the order written. Bytes for the other sink
  // send them first, so the screen's and the transcript's bytes leave in the
  // order they were written (send_unsent() says when each goes), and at the
  // end what is left goes out, the last frame in the host's one write of the
  // terminal put back.
  std::string unsent_;
  Sink unsent_sink_ = Sink::screen;
  // The Screen of the last frame (the console's own, which outlives the
  // front end's end), for the end's frame.
  const console::Screen* last_screen_ = nullptr;

  // What the terminal answered to the queries at start.
  struct TerminalAnswers {
    bool kitty_keyboard = false;
    bool modify_other_keys = false;
    bool synchronized_output = false;
    std::optional<int> cursor_style;
    std::optional<std::string> cursor_color;      // as reported: sent back at the end
    std::optional<std::string> foreground_color;  // the default foreground
    std::string version;                          // XTVERSION's answer
  };
  TerminalAnswers answers_;
  // The queries are out and their answers count: from the queries up to the
  // device attributes (the last answer) or the end of the start-up wait.
  bool answers_open_ = false;
  // Device attributes still to come before the answers are all in: the
  // terminal's own and, inside GNU screen, also the outer terminal's.
  int device_attributes_due_ = 1;
  // The terminal has answered a query.
  bool answered_ = false;
};

}  // namespace terminal
