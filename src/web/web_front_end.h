// The front end on a web page: the Screen painted on the page's canvas, the
// keys of the page's key events, the page's clock and timers. Its source
// file holds the only C++ that touches JavaScript; the page script
// (page.js and its modules) does the painting.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/front_end.h"
#include "console/keys.h"
#include "console/screen.h"

namespace web {

// One key event as the page reports it: the key code of the key rules, the
// modifier bits held, whether it went down, repeated or came up, and for a
// text key with Shift its shifted code point (0: none).
struct PageKeyEvent {
  char32_t code = 0;
  unsigned modifiers = 0;
  console::KeyEvent event = console::KeyEvent::press;
  char32_t shifted = 0;
};

// A run on the page. The display is always 80 x 25 and is the keyboard's
// screen; nothing is ever redirected. Waits suspend the program (Asyncify)
// until the page reports a key or a timer at the deadline runs out. It
// reaches the page only through the calls of web/page.h.
class WebFrontEnd final : public console::FrontEnd {
 public:
  WebFrontEnd() = default;
  ~WebFrontEnd() override;
  WebFrontEnd(const WebFrontEnd&) = delete;
  WebFrontEnd& operator=(const WebFrontEnd&) = delete;

  std::optional<console::RunDescription> start() override;
  std::int64_t now_ns() override;
  void show(const console::Screen* screen, bool bell, std::string_view transcript) override;
  console::KeyIntake take_keys(std::deque<console::Key>& keys) override;
  console::KeyIntake wait(const console::Screen& screen, std::optional<std::int64_t> deadline_ns, bool watch_keys,
                 std::deque<console::Key>& keys) override;
  void discard_keys() override { events_.clear(); }

  // Tells the page the run has ended with `status`, then stays suspended
  // for good: the page keeps the last screen and starts any new run in a
  // fresh instance of the program.
  [[noreturn]] void end(int status) override;

  // The page's report of one key event; queued until the console takes it.
  void receive(const PageKeyEvent& event) { events_.push_back(event); }

  // The front end that receives the page's key events: the one started last.
  static WebFrontEnd* receiver() { return receiver_; }

 private:
  std::vector<PageKeyEvent> events_;

  static WebFrontEnd* receiver_;
};

}  // namespace web
