// The PC keyboard's rules for answer input: which key, with which modifiers
// held, does what. Every front end brings its key events to these key codes
// and modifier bits, so a terminal's sequence and a browser's key event reach
// the same rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keys.h"

namespace console {

// Key codes of one key event: the Unicode code point of a text key (its
// unshifted form), or the number the kitty keyboard protocol gives a
// functional key (its private-use block; Insert to End and F1 to F12, which
// the protocol sends in legacy forms, take their numbers from the same block).
constexpr char32_t kKeyTab = 9;
constexpr char32_t kKeyEnter = 13;
constexpr char32_t kKeyEscape = 27;
constexpr char32_t kKeyBackspace = 127;
constexpr char32_t kKeyInsert = 57348;
constexpr char32_t kKeyDelete = 57349;
constexpr char32_t kKeyLeft = 57350;
constexpr char32_t kKeyRight = 57351;
constexpr char32_t kKeyUp = 57352;
constexpr char32_t kKeyDown = 57353;
constexpr char32_t kKeyPageUp = 57354;
constexpr char32_t kKeyPageDown = 57355;
constexpr char32_t kKeyHome = 57356;
constexpr char32_t kKeyEnd = 57357;
constexpr char32_t kKeyCapsLock = 57358;
constexpr char32_t kKeyScrollLock = 57359;
constexpr char32_t kKeyNumLock = 57360;
constexpr char32_t kKeyPrintScreen = 57361;
constexpr char32_t kKeyPause = 57362;
constexpr char32_t kKeyMenu = 57363;
constexpr char32_t kKeyF1 = 57364;
constexpr char32_t kKeyF12 = 57375;
constexpr char32_t kKeyKeypad0 = 57399;
constexpr char32_t kKeyKeypadDecimal = 57409;
constexpr char32_t kKeyKeypadEnter = 57414;
constexpr char32_t kKeyKeypadEqual = 57415;
constexpr char32_t kKeyKeypadSeparator = 57416;
constexpr char32_t kKeyKeypadBegin = 57427;
constexpr char32_t kKeyLeftShift = 57441;
constexpr char32_t kKeyLeftControl = 57442;
constexpr char32_t kKeyLeftAlt = 57443;
constexpr char32_t kKeyRightShift = 57447;
constexpr char32_t kKeyRightControl = 57448;
constexpr char32_t kKeyRightAlt = 57449;
constexpr char32_t kKeyIsoLevel5Shift = 57454;
constexpr char32_t kFunctionalFirst = 57344;
constexpr char32_t kFunctionalLast = 63743;

// Modifier bits, as the xterm and kitty modifier parameter carries them (the
// parameter is 1 + these bits).
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kSuper = 8;
constexpr unsigned kHyper = 16;
constexpr unsigned kMeta = 32;
constexpr unsigned kLocks = 64 | 128;  // caps lock, num lock

// What a functional key does with each hold of modifiers. `ctrl` and `alt`
// hold with or without Shift; any other mix is silent.
struct KeyRule {
  char32_t code;
  Key plain;
  Key shift;
  Key ctrl;
  Key alt;
  Key ctrl_alt;
};

// The functional keys of the PC keyboard; F1 to F12 and the text keys follow
// the rules of key_for().
extern const KeyRule kKeyRules[];
extern const std::size_t kKeyRuleCount;

// The key that a control code 0 to 31 or 127 stands for, when it arrives as a
// single byte (a redirected input byte or a legacy terminal keystroke).
Key control_code_key(std::uint8_t code);

// The character key for a typed code point; `silent` when code page 437 has
// no such character.
Key text_key(char32_t code_point);

// What one key event does, by the key code, the modifiers held and, for a
// text key with Shift, its shifted code point (0: not known). Modifier keys
// and lock keys are `modifier`; keypad keys act as their main-keyboard twins.
Key key_for(char32_t code, unsigned modifiers, char32_t shifted = 0);

}  // namespace console
