// The port through which the game's console rules reach a front end: a
// display to show the Screen on, a keyboard whose keys arrive as Keys, a
// clock, and the process's end. A terminal and a web page each implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace console {

// The display's size in cells as the front end found it at start.
struct DisplaySize {
  int rows = kDefaultHeight;
  int columns = kDefaultWidth;
};

// Takes one key event into the queue of answer input as every front end
// does: a release is dropped, a modifier pressed alone is not queued.
// Returns whether a key went down.
inline bool take_key_event(const Key& key, std::deque<Key>& keys) {
  if (key.event == KeyEvent::release) return false;
  if (key.kind != KeyKind::modifier) keys.push_back(key);
  return true;
}

// A front end. Times are nanoseconds of a monotonic clock. Keys arrive in the
// order they were typed; a modifier pressed alone and releases are never
// queued, but a modifier going down counts as a key that went down.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Takes the display and the keyboard over; writes nothing that shows.
  // Returns an error text when it cannot.
  virtual std::optional<std::string> start() = 0;
  // The display's size, read at start.
  virtual DisplaySize display_size() const = 0;
  // Whether keys come from a keyboard (not a redirected stream).
  virtual bool input_is_keyboard() const = 0;
  // Whether standard output is the screen (not a redirected stream).
  virtual bool output_is_screen() const = 0;
  // Whether there is a display to show the Screen on at all.
  virtual bool has_screen() const = 0;

  virtual std::int64_t now_ns() = 0;

  // Brings the display up to date with `screen` (only what changed), then
  // sounds the bell when `bell`. The front end may show `screen` again by
  // itself inside wait() when its display lost what it showed.
  virtual void show(const Screen& screen, bool bell) = 0;
  // Writes UTF-8 text to standard output when that is not the screen.
  virtual void write_output(std::string_view utf8) = 0;

  // Moves the keys that have arrived into `keys`, without waiting. Returns
  // true when a key went down.
  virtual bool take_keys(std::deque<Key>& keys) = 0;
  // Sleeps until a key event (when `watch_keys`), an event of the display,
  // or `deadline_ns` (none: no limit), and moves the keys that came into
  // `keys`. Returns true when a key went down. Never spins.
  virtual bool wait(const Screen& screen, std::optional<std::int64_t> deadline_ns,
                    bool watch_keys, std::deque<Key>& keys) = 0;
  // Whether the keys have ended (the end of redirected input): no key will
  // ever come again.
  virtual bool input_ended() const = 0;
  // Throws away every key waiting to be read, in the front end and below it.
  virtual void discard_keys() = 0;

  // The report shown when an arithmetic fault stops the game (line ends
  // included), where the front end can meet one.
  virtual void set_fault_report(std::string_view report) { (void)report; }
  // Whether the stack can hold `bytes`.
  virtual bool stack_holds(std::size_t bytes) const {
    (void)bytes;
    return true;
  }
  // Puts back everything start() changed and ends the run with `status`.
  // Never returns in a real front end.
  virtual void end(int status) = 0;
};

}  // namespace console
