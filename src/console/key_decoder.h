// Turns the bytes that a terminal (or redirected standard input) sends into
// keys. Fed bytes and the time they came; never blocks, never reads a clock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/keys.h"

namespace console {

// Milliseconds after which a lone Esc (or any cut-off sequence) is taken as
// complete when no further byte follows it.
constexpr std::int64_t kEscapeTimeoutMs = 40;

// Where the bytes come from: a terminal sends escape sequences; a redirected
// stream sends bytes that stand for keys one by one.
enum class InputSource : std::uint8_t { terminal, stream };

// An answer of the terminal to one of the console's queries, kept apart from
// the keys so that it is never taken for typing.
struct TerminalReport {
  enum class Kind : std::uint8_t {
    device_attributes,   // CSI ? ... c (primary device attributes)
    kitty_flags,         // CSI ? flags u
    cursor_style,        // DCS 1 $ r Ps SP q ST (DECRQSS answer for DECSCUSR)
    modify_other_keys,   // CSI > 4 ; n m
    other,
  };
  Kind kind = Kind::other;
  int value = 0;
};

// The decoder. Bytes go in with feed(); complete keys and reports come out in
// the order their bytes came. Bytes of a sequence that maps to no key are
// dropped whole; bytes after it are never lost.
class KeyDecoder {
 public:
  explicit KeyDecoder(InputSource source = InputSource::terminal);

  // Adds bytes that arrived at `now_ms`.
  void feed(std::string_view bytes, std::int64_t now_ms);
  // Settles a pending, incomplete sequence once its timeout has run out by
  // `now_ms` (a lone Esc becomes the Esc key).
  void expire(std::int64_t now_ms);
  // The time at which expire() would settle the pending bytes, if any wait.
  std::optional<std::int64_t> deadline() const;
  // The end of the input: whatever is pending is settled at once.
  void finish();

  std::optional<Key> next_key();
  std::optional<TerminalReport> next_report();
  bool has_key() const { return !keys_.empty(); }

 private:
  InputSource source_;
  std::string pending_;
  std::int64_t pending_since_ms_ = 0;
  std::deque<Key> keys_;
  std::deque<TerminalReport> reports_;
  // further decoder state is the implementer's
};

}  // namespace console
