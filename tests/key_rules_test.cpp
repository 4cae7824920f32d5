// The PC key rules on their own: which key event, with which modifiers held,
// does what, whatever front end brought it.
#include "console/key_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

// One row of the table: an event as key_for receives it and the Key it must return. A new rule is
// covered by adding a row, since the loop below treats them all alike.
struct KeyRuleCase {
  // Printed with a failure, so it has to tell this row from the others.
  const char* name;
  // Holds either a Unicode character or one of the kKey constants; both go through the same
  // parameter of key_for.
  char32_t code;
  // A bit mask, 0 for none held; modifiers are combined with |, as in kCtrl | kShift.
  unsigned modifiers;
  // The character the key gives with Shift, or 0 when the front end does not know it. With kShift,
  // '1' and '!' must give '!', while 'a' and 0 must still give 'A'.
  char32_t shifted;
  // Character codes here are code page 437 values, not Unicode: U+00E4 comes in and 0x84 is
  // expected.
  Key expected;
};

constexpr Key k(KeyKind kind) { return plain_key(kind); }

// The keys of the editing table, the keys that only beep and the silent
// ones, with the modifier mixes where the rules differ.
const KeyRuleCase kCases[] = {
    {"a letter", 'a', 0, 0, character_key('a')},
    {"Shift with a letter, shifted form unknown", 'a', kShift, 0, character_key('A')},
    {"Shift with a digit, shifted form given", '1', kShift, '!', character_key('!')},
    {"a national letter", U'\u00e4', 0, 0, character_key(0x84)},
    {"a character code page 437 lacks", U'\u20ac', 0, 0, k(KeyKind::silent)},
    {"Caps Lock and Num Lock held change nothing", 'a', kLocks, 0, character_key('a')},
    {"Ctrl+A enters code 1", 'a', kCtrl, 0, character_key(1)},
    {"Ctrl+Shift+Z enters code 26", 'z', kCtrl | kShift, 0, character_key(26)},
    {"Ctrl+H is Backspace", 'h', kCtrl, 0, k(KeyKind::backspace)},
    {"Ctrl+M is Enter", 'm', kCtrl, 0, k(KeyKind::enter)},
    {"Ctrl+C breaks", 'c', kCtrl, 0, k(KeyKind::break_key)},
    {"Ctrl+T is the key bar", 't', kCtrl, 0, k(KeyKind::key_bar)},
    {"Ctrl+] is Left", ']', kCtrl, 0, k(KeyKind::left)},
    {"Ctrl+backslash is Right", '\\', kCtrl, 0, k(KeyKind::right)},
    {"Ctrl+2 beeps", '2', kCtrl, 0, k(KeyKind::beep)},
    {"Ctrl+6 beeps", '6', kCtrl, 0, k(KeyKind::beep)},
    {"Ctrl+minus beeps", '-', kCtrl, 0, k(KeyKind::beep)},
    {"Ctrl+G beeps", 'g', kCtrl, 0, k(KeyKind::beep)},
    {"Alt+letter beeps", 'q', kAlt, 0, k(KeyKind::beep)},
    {"Alt+digit beeps", '7', kAlt, 0, k(KeyKind::beep)},
    {"Alt+equals beeps", '=', kAlt, 0, k(KeyKind::beep)},
    {"Alt+comma is silent", ',', kAlt, 0, k(KeyKind::silent)},
    {"Super with a letter is silent", 'a', kSuper, 0, k(KeyKind::silent)},
    {"Enter", kKeyEnter, 0, 0, k(KeyKind::enter)},
    {"Ctrl+Enter only switches insert off", kKeyEnter, kCtrl, 0, k(KeyKind::insert_off)},
    {"Tab", kKeyTab, 0, 0, k(KeyKind::tab)},
    {"Shift+Tab beeps", kKeyTab, kShift, 0, k(KeyKind::beep)},
    {"Backspace", kKeyBackspace, 0, 0, k(KeyKind::backspace)},
    {"Ctrl+Backspace enters code 127", kKeyBackspace, kCtrl, 0, character_key(127)},
    {"Ctrl+Backspace where Backspace sends BS", 8, kCtrl, 0, character_key(127)},
    {"Esc clears the line", kKeyEscape, 0, 0, k(KeyKind::clear_line)},
    {"Ins", kKeyInsert, 0, 0, k(KeyKind::insert)},
    {"Del", kKeyDelete, 0, 0, k(KeyKind::del)},
    {"Ctrl+Left moves a word", kKeyLeft, kCtrl, 0, k(KeyKind::word_left)},
    {"Ctrl+Right moves a word", kKeyRight, kCtrl, 0, k(KeyKind::word_right)},
    {"Home", kKeyHome, 0, 0, k(KeyKind::home)},
    {"Ctrl+Home beeps", kKeyHome, kCtrl, 0, k(KeyKind::beep)},
    {"Ctrl+End deletes to the end", kKeyEnd, kCtrl, 0, k(KeyKind::delete_to_end)},
    {"Up beeps", kKeyUp, 0, 0, k(KeyKind::beep)},
    {"PgDn beeps", kKeyPageDown, 0, 0, k(KeyKind::beep)},
    {"Ctrl+PgUp beeps", kKeyPageUp, kCtrl, 0, k(KeyKind::beep)},
    {"Ctrl+PrtSc beeps", kKeyPrintScreen, kCtrl, 0, k(KeyKind::beep)},
    {"PrtSc alone is silent", kKeyPrintScreen, 0, 0, k(KeyKind::silent)},
    {"Ctrl+Break breaks", kKeyPause, kCtrl, 0, k(KeyKind::break_key)},
    {"Ctrl+Alt+Break breaks", kKeyPause, kCtrl | kAlt, 0, k(KeyKind::break_key)},
    {"Pause alone is silent", kKeyPause, 0, 0, k(KeyKind::silent)},
    {"F1 alone is silent", kKeyF1, 0, 0, k(KeyKind::silent)},
    {"F12 alone is silent", kKeyF12, 0, 0, k(KeyKind::silent)},
    {"Shift+F1 beeps", kKeyF1, kShift, 0, k(KeyKind::beep)},
    {"Alt+F12 beeps", kKeyF12, kAlt, 0, k(KeyKind::beep)},
    {"the keypad's 5 is the digit", kKeyKeypad0 + 5, 0, 0, character_key('5')},
    {"the keypad's Enter is Enter", kKeyKeypadEnter, 0, 0, k(KeyKind::enter)},
    {"Ctrl with the keypad's Left moves a word", kKeyKeypadDecimal + 8, kCtrl, 0, k(KeyKind::word_left)},
    {"a Shift key alone", kKeyLeftShift, kShift, 0, k(KeyKind::modifier)},
    {"a Ctrl key alone", kKeyRightControl, kCtrl, 0, k(KeyKind::modifier)},
    {"Caps Lock alone", kKeyCapsLock, 0, 0, k(KeyKind::modifier)},
    {"Menu is silent", kKeyMenu, 0, 0, k(KeyKind::silent)},
    {"a control code as a key code is silent", 1, 0, 0, k(KeyKind::silent)},
};

// The checks are EXPECT, not ASSERT, so one wrong row does not hide the results of the rows after
// it.
TEST(KeyRules, EachKeyDoesWhatThePcKeyboardDoes) {
  for (const KeyRuleCase& c : kCases) {
    // Lasts until the end of this iteration. Without it a failure would not say which row it came
    // from, as they all share the same two checks.
    SCOPED_TRACE(c.name);
    const Key key = key_for(c.code, c.modifiers, c.shifted);
    // The casts let a failure show the kinds as plain numbers.
    EXPECT_EQ(static_cast<int>(key.kind), static_cast<int>(c.expected.kind));
    // Compared for plain keys too, so key_for must leave in code whatever plain_key puts there.
    EXPECT_EQ(key.code, c.expected.code);
  }
}

// A single control byte, as a redirected input or a legacy terminal sends
// it, and the Ctrl+letter event of the same key agree.
TEST(KeyRules, ControlBytesAndCtrlLettersAgree) {
  // Covers h, m and c as well, whose Ctrl events are Backspace, Enter and break instead of
  // characters.
  for (char32_t letter = 'a'; letter <= 'z'; ++letter) {
    SCOPED_TRACE(std::string(1, static_cast<char>(letter)));
    // Masking with 31 keeps the low five bits, which turns a letter into its control byte: 'a' is
    // 97 and gives 1, 'h' is 104 and gives 8, 'z' is 122 and gives 26. The whole Key is compared,
    // and the shifted form is left to its default.
    EXPECT_EQ(key_for(letter, kCtrl), control_code_key(static_cast<std::uint8_t>(letter & 31)));
  }
  // The loop stops at byte 26, so 127 and 27 need checks of their own. Byte 127 arriving alone is
  // Backspace, whereas the Ctrl+Backspace event in the table enters character 127.
  EXPECT_EQ(control_code_key(127).kind, KeyKind::backspace);
  // Matches the table's row for kKeyEscape, so Esc clears the line whether it comes as a byte or
  // as a key event.
  EXPECT_EQ(control_code_key(27).kind, KeyKind::clear_line);
}

}  // namespace
}  // namespace console
