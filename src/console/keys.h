// The keys that answer input knows, as the key decoder delivers them.
#pragma once

#include <cstdint>

namespace console {

// What a key does in the line editor; every key a terminal sends maps to one.
enum class KeyKind : std::uint8_t {
  character,       // enters `code`, a code page 437 character (1 to 255)
  enter,           // Enter, Ctrl+M: finishes the line
  backspace,       // Backspace, Ctrl+H
  del,             // Del
  left,            // Left, Ctrl+]
  right,           // Right, Ctrl+backslash
  home,            // Home, Ctrl+K
  end,             // End, Ctrl+N
  word_left,       // Ctrl+Left, Ctrl+B
  word_right,      // Ctrl+Right, Ctrl+F
  delete_to_end,   // Ctrl+End, Ctrl+E
  clear_line,      // Esc, Ctrl+U
  insert,          // Ins, Ctrl+R
  tab,             // Tab, Ctrl+I
  insert_off,      // Ctrl+J, Ctrl+Enter: only switches insert mode off
  key_bar,         // Ctrl+T
  break_key,       // Ctrl+C, Ctrl+Break
  beep,            // keys that only beep (Up, Down, PgUp, Alt+letter, ...)
  silent,          // keys that do nothing (F1 to F12, unknown keys)
  modifier,        // a modifier pressed alone; never reaches the line
};

// Whether a key went down, repeated or came up. Only terminals that report
// releases deliver anything but `press`.
enum class KeyEvent : std::uint8_t { press, repeat, release };

// One decoded key. `code` is meaningful for `character` only.
struct Key {
  KeyKind kind = KeyKind::silent;
  std::uint8_t code = 0;
  KeyEvent event = KeyEvent::press;

  friend bool operator==(const Key&, const Key&) = default;
};

constexpr Key character_key(std::uint8_t code) { return Key{KeyKind::character, code}; }
constexpr Key plain_key(KeyKind kind) { return Key{kind, 0}; }

}  // namespace console
