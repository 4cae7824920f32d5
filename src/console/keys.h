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

// The key that a control code 0 to 31 or 127 stands for, when it arrives as a
// single byte (a redirected input byte or a legacy terminal keystroke).
constexpr Key control_code_key(std::uint8_t code) {
  switch (code) {
    case 1: case 4: case 15: case 16: case 17: case 19:
    case 22: case 23: case 24: case 25: case 26:
      return character_key(code);
    case 2: return plain_key(KeyKind::word_left);
    case 3: return plain_key(KeyKind::break_key);
    case 5: return plain_key(KeyKind::delete_to_end);
    case 6: return plain_key(KeyKind::word_right);
    case 8: return plain_key(KeyKind::backspace);
    case 9: return plain_key(KeyKind::tab);
    case 10: return plain_key(KeyKind::insert_off);
    case 11: return plain_key(KeyKind::home);
    case 13: return plain_key(KeyKind::enter);
    case 14: return plain_key(KeyKind::end);
    case 18: return plain_key(KeyKind::insert);
    case 20: return plain_key(KeyKind::key_bar);
    case 21: return plain_key(KeyKind::clear_line);
    case 27: return plain_key(KeyKind::clear_line);
    case 28: return plain_key(KeyKind::right);
    case 29: return plain_key(KeyKind::left);
    case 0:   // Ctrl+2
    case 7:   // Ctrl+G
    case 12:  // Ctrl+L
    case 30:  // Ctrl+6
    case 31:  // Ctrl+minus
      return plain_key(KeyKind::beep);
    case 127: return plain_key(KeyKind::backspace);
    default: return plain_key(KeyKind::silent);
  }
}

}  // namespace console
