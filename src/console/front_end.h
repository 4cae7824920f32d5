// The port through which the game's console rules reach a front end: a
// display to show the Screen on, a transcript, a keyboard or stream whose
// keys arrive as Keys, a clock, and the run's end. A terminal and a web page
// each implement it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace console {

// What a run is, as the front end found it at start. The console decides
// every rule that differs between runs from this alone.
struct RunDescription {
  // The display's size in cells.
  DisplaySize display;
  // Keys come from a keyboard, as they are typed (not from a redirected
  // stream): a pause watches them, the end may wait for one.
  bool keyboard = true;
  // The keyboard's terminal edits each answer and echoes it itself: keys
  // arrive as finished lines (a terminal that cannot place its cursor).
  bool typed_lines = false;
  // The transcript goes to that same terminal, whose echo has already shown
  // each answer and its line end: the transcript leaves them out.
  bool answers_echoed = false;
  // The Screen is shown on a display.
  bool screen = true;
  // The story is written as a transcript of lines (to a redirected standard
  // output, or to a terminal that shows no screen).
  bool transcript = false;
  // The display keeps what it showed before the run, and lines written as a
  // transcript stand on it from its own cursor on (a terminal whose output
  // is the transcript's): what the console writes before the first scene
  // goes there, below what the display showed.
  bool lines_on_display = false;
};

// What a take or a wait of the keys brought.
struct KeyIntake {
  bool went_down = false;  // a key went down (a modifier alone counts)
  bool ended = false;      // the keys have ended: no key will ever come again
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
  // Returns what the run is; nothing when the front end cannot take them.
  virtual std::optional<RunDescription> start() = 0;

  virtual std::int64_t now_ns() = 0;

  // Brings the display up to date with `screen` (only what changed; null:
  // the display is not touched), then sounds the bell when `bell`, and
  // writes `transcript` (UTF-8, line ends included) after everything shown
  // before. The front end may show the last `screen` again by itself inside
  // wait() when its display lost what it showed.
  virtual void show(const Screen* screen, bool bell, std::string_view transcript) = 0;

  // Moves the keys that have arrived into `keys`, without waiting.
  virtual KeyIntake take_keys(std::deque<Key>& keys) = 0;
  // Sleeps until a key event (when `watch_keys`), an event of the display,
  // or `deadline_ns` (none: no limit), and moves the keys that came into
  // `keys`. Never spins.
  virtual KeyIntake wait(const Screen& screen, std::optional<std::int64_t> deadline_ns,
                         bool watch_keys, std::deque<Key>& keys) = 0;
  // Throws away every key waiting to be read, in the front end and below it.
  virtual void discard_keys() = 0;

  // Puts back everything start() changed and ends the run with `status`.
  // Never returns in a real front end.
  virtual void end(int status) = 0;
};

}  // namespace console
