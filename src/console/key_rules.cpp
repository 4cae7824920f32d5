/*
 * Decides what each key press means to the answer editor, from a key code with its modifiers or
 * from a single byte. A press goes through key_for in a fixed order: modifier keys, held
 * modifiers, keypad codes folded onto main keys, the rule table, function keys, and last text.
 * Ctrl with a text key is turned into a control code and handed to control_code_key, so both forms
 * of input share one mapping. Plain text ends in text_key, which admits what code page 437 can
 * show. Nothing here keeps state between calls.
 */
#include "console/key_rules.h"

#include "console/cp437.h"

namespace console {

namespace {

// Silent is still a key: take_key_event queues it and counts it as going down, whereas a modifier
// is only counted.
constexpr Key kSilent = plain_key(KeyKind::silent);
constexpr Key kBeep = plain_key(KeyKind::beep);

constexpr Key k(KeyKind kind) { return plain_key(kind); }

// A key that does `plain` alone or with Shift, `ctrl` with Ctrl, nothing
// with Alt.
constexpr KeyRule by_ctrl(char32_t code, KeyKind plain, KeyKind ctrl) {
  return KeyRule{code, k(plain), k(plain), k(ctrl), kSilent, kSilent};
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The key that Ctrl with a text key is: the control code of the legacy Ctrl
// mapping, read as that single byte would be.
Key ctrl_text_key(char32_t code) {
  // The low five bits are the same for both cases: 'c' (99) and 'C' (67) both give 3, the break
  // key.
  if (is_ascii_letter(code)) return control_code_key(static_cast<std::uint8_t>(code & 31));
  switch (code) {
    case '[': return control_code_key(27);
    case '\\': return control_code_key(28);
    case ']': return control_code_key(29);
    case '2': case '@': return control_code_key(0);    // Ctrl+2
    case '6': case '^': return control_code_key(30);   // Ctrl+6
    case '-': case '_': return control_code_key(31);   // Ctrl+minus
    default: return kSilent;
  }
}

// A keypad key as its counterpart on the main keyboard.
char32_t main_key_for_keypad(char32_t code) {
  if (code < kKeyKeypad0 || code > kKeyKeypadBegin) return code;
  // Digits are consecutive from kKeyKeypad0, so the code seven above it becomes '7'.
  if (code < kKeyKeypadDecimal) return '0' + (code - kKeyKeypad0);
  // Indexed by distance from kKeyKeypadDecimal, so the order must follow the key codes up to
  // kKeyKeypadBegin, which stays itself.
  constexpr char32_t kOthers[] = {
      '.', '/', '*', '-', '+', kKeyEnter, '=', ',',
      kKeyLeft, kKeyRight, kKeyUp, kKeyDown, kKeyPageUp, kKeyPageDown,
      kKeyHome, kKeyEnd, kKeyInsert, kKeyDelete, kKeyKeypadBegin};
  return kOthers[code - kKeyKeypadDecimal];
}

bool is_modifier_key(char32_t code) {
  return (code >= kKeyLeftShift && code <= kKeyIsoLevel5Shift) ||
         (code >= kKeyCapsLock && code <= kKeyNumLock);
}

}  // namespace

// Columns after the code are plain, Shift, Ctrl, Alt and Ctrl+Alt. key_for uses the first row
// whose code matches.
const KeyRule kKeyRules[] = {
    by_ctrl(kKeyEnter, KeyKind::enter, KeyKind::insert_off),
    {kKeyTab, k(KeyKind::tab), kBeep, kSilent, kSilent, kSilent},
    // Ctrl+Backspace enters code 127, shown as its glyph.
    {kKeyBackspace, k(KeyKind::backspace), k(KeyKind::backspace), character_key(127), kSilent,
     kSilent},
    by_ctrl(kKeyEscape, KeyKind::clear_line, KeyKind::silent),
    {kKeyInsert, k(KeyKind::insert), kSilent, kSilent, kSilent, kSilent},
    by_ctrl(kKeyDelete, KeyKind::del, KeyKind::silent),
    by_ctrl(kKeyLeft, KeyKind::left, KeyKind::word_left),
    by_ctrl(kKeyRight, KeyKind::right, KeyKind::word_right),
    by_ctrl(kKeyHome, KeyKind::home, KeyKind::beep),
    by_ctrl(kKeyEnd, KeyKind::end, KeyKind::delete_to_end),
    by_ctrl(kKeyUp, KeyKind::beep, KeyKind::silent),
    by_ctrl(kKeyDown, KeyKind::beep, KeyKind::silent),
    by_ctrl(kKeyPageUp, KeyKind::beep, KeyKind::beep),
    by_ctrl(kKeyPageDown, KeyKind::beep, KeyKind::beep),
    // Ctrl+Break: Pause with Ctrl held, whatever else is.
    {kKeyPause, kSilent, kSilent, k(KeyKind::break_key), kSilent, k(KeyKind::break_key)},
    by_ctrl(kKeyPrintScreen, KeyKind::silent, KeyKind::beep),
};
const std::size_t kKeyRuleCount = sizeof kKeyRules / sizeof kKeyRules[0];

Key control_code_key(std::uint8_t code) {
  switch (code) {
    // These codes have no editing function and enter their own glyph, so Ctrl+A puts code 1 into
    // the answer.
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

Key text_key(char32_t code_point) {
  // The code point is translated, not cut to a byte: 233 (e acute) becomes code 130. A character
  // without a glyph gives a silent key.
  if (auto code = cp437_from_unicode(code_point)) return character_key(*code);
  return kSilent;
}

Key key_for(char32_t code, unsigned modifiers, char32_t shifted) {
  // Tested before the held modifiers, so that a modifier pressed while Super is down is still
  // reported as a modifier and stays out of the queue.
  if (is_modifier_key(code)) return plain_key(KeyKind::modifier);
  // With the lock bits gone, the exact comparisons with 0 and kShift below hold whatever locks are
  // on.
  modifiers &= ~kLocks;
  if (modifiers & (kSuper | kHyper | kMeta)) return kSilent;
  if (code == 8) code = kKeyBackspace;  // Ctrl+Backspace where Backspace sends DEL
  // Folding before the lookup gives keypad keys the same rules: Ctrl with keypad 6 becomes '6',
  // then code 30, a beep.
  code = main_key_for_keypad(code);

  // Shift is left out, so with Ctrl or Alt held it does not change which column is chosen.
  const unsigned held = modifiers & (kCtrl | kAlt);
  for (std::size_t i = 0; i < kKeyRuleCount; ++i) {
    const KeyRule& rule = kKeyRules[i];
    if (rule.code != code) continue;
    switch (held) {
      case 0: return modifiers == kShift ? rule.shift : rule.plain;
      case kCtrl: return rule.ctrl;
      case kAlt: return rule.alt;
      default: return rule.ctrl_alt;
    }
  }
  if (code >= kKeyF1 && code <= kKeyF12) return modifiers == 0 ? kSilent : kBeep;
  // Must follow the table search, or a table key with a code in these ranges would never reach its
  // rule.
  if (code < 32 || (code >= kFunctionalFirst && code <= kFunctionalLast)) return kSilent;
  if (held == kCtrl) return ctrl_text_key(code);
  if (held == kAlt) {
    const bool beeps = is_ascii_letter(code) || is_ascii_digit(code) || code == '-' || code == '=';
    return beeps ? kBeep : kSilent;
  }
  // Only Ctrl and Alt together get this far with held set.
  if (held != 0) return kSilent;
  if (modifiers & kShift) {
    // A shifted code of 0 means none was given; then only a to z change ('a', 97, becomes 65) and
    // other keys enter their unshifted character.
    if (shifted != 0) {
      code = shifted;
    } else if (code >= 'a' && code <= 'z') {
      code -= 'a' - 'A';
    }
  }
  return text_key(code);
}

}  // namespace console
