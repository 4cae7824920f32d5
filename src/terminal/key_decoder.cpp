#include "terminal/key_decoder.h"

#include <algorithm>

#include "console/key_rules.h"

namespace terminal {

using console::character_key;
using console::control_code_key;
using console::kAlt;
using console::kCtrl;
using console::Key;
using console::key_for;
using console::KeyEvent;
using console::KeyKind;
using console::kKeyBackspace;
using console::kKeyDelete;
using console::kKeyDown;
using console::kKeyEnd;
using console::kKeyF1;
using console::kKeyHome;
using console::kKeyInsert;
using console::kKeyKeypad0;
using console::kKeyKeypadBegin;
using console::kKeyKeypadDecimal;
using console::kKeyKeypadEnter;
using console::kKeyKeypadEqual;
using console::kKeyKeypadSeparator;
using console::kKeyLeft;
using console::kKeyPageDown;
using console::kKeyPageUp;
using console::kKeyRight;
using console::kKeyTab;
using console::kKeyUp;
using console::kLocks;
using console::kShift;
using console::plain_key;
using console::text_key;

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;

constexpr std::uint32_t kMaxFieldValue = 9'999'999;  // above every code point

// What the Esc key does; also a lone ESC byte.
constexpr Key kEscKey = plain_key(KeyKind::clear_line);

constexpr Key with_event(Key key, KeyEvent event) {
  key.event = event;
  return key;
}

unsigned modifiers_of(std::uint32_t parameter) { return parameter == 0 ? 0 : (parameter - 1) & 0xFF; }

KeyEvent event_of(std::uint32_t parameter) {
  switch (parameter) {
    case 2: return KeyEvent::repeat;
    case 3: return KeyEvent::release;
    default: return KeyEvent::press;
  }
}

// The key of CSI n ~ (VT220, xterm, rxvt, kitty) and the Shift it implies:
// rxvt numbers Shift+F3 to Shift+F10 on from 25 (its Shift+F1 and Shift+F2
// are F11 and F12).
struct TildeKey {
  char32_t code;
  unsigned modifiers;
};

TildeKey tilde_key(std::uint32_t number) {
  switch (number) {
    case 1: case 7: return {kKeyHome, 0};
    case 2: return {kKeyInsert, 0};
    case 3: return {kKeyDelete, 0};
    case 4: case 8: return {kKeyEnd, 0};
    case 5: return {kKeyPageUp, 0};
    case 6: return {kKeyPageDown, 0};
    case 11: case 12: case 13: case 14: case 15: return {kKeyF1 + (number - 11), 0};
    case 17: case 18: case 19: case 20: case 21: return {kKeyF1 + 5 + (number - 17), 0};
    case 23: case 24: return {kKeyF1 + 10 + (number - 23), 0};
    case 25: case 26: return {kKeyF1 + 2 + (number - 25), kShift};
    case 28: case 29: return {kKeyF1 + 4 + (number - 28), kShift};
    case 31: case 32: case 33: case 34: return {kKeyF1 + 6 + (number - 31), kShift};
    case kKeyKeypadBegin: return {kKeyKeypadBegin, 0};
    default: return {0, 0};  // a key of no meaning here: silent
  }
}

// The key of CSI 1 ; m X and SS3 X for the final byte X, or 0.
char32_t letter_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'E': return kKeyKeypadBegin;
    case 'F': return kKeyEnd;
    case 'H': return kKeyHome;
    case 'P': case 'Q': case 'R': case 'S': return kKeyF1 + (final_byte - 'P');
    default: return 0;
  }
}

// rxvt's arrow keys with a modifier, CSI a to d and SS3 a to d.
char32_t rxvt_arrow_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'a': return kKeyUp;
    case 'b': return kKeyDown;
    case 'c': return kKeyRight;
    case 'd': return kKeyLeft;
    default: return 0;
  }
}

// The keypad in application mode: SS3 j to y, SS3 M (Enter) and SS3 X (=).
char32_t application_keypad_key(unsigned char final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return kKeyKeypad0 + (final_byte - 'p');
  switch (final_byte) {
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return kKeyKeypadSeparator;
    case 'm': return '-';
    case 'n': return kKeyKeypadDecimal;
    case 'o': return '/';
    case 'M': return kKeyKeypadEnter;
    case 'X': return kKeyKeypadEqual;
    default: return 0;
  }
}

// The modifiers that rxvt's final bytes carry: CSI n $ Shift, CSI n ^ Ctrl,
// CSI n @ Ctrl+Shift.
unsigned rxvt_final_modifiers(unsigned char final_byte) {
  switch (final_byte) {
    case '$': return kShift;
    case '^': return kCtrl;
    case '@': return kCtrl | kShift;
    default: return 0;
  }
}

// A UTF-8 lead byte: how many continuation bytes follow and the smallest code
// point the length may carry (anything less is an overlong form). 0: not a
// lead byte.
struct Utf8Lead {
  std::uint8_t continuation;
  char32_t bits;
  char32_t minimum;
};

Utf8Lead utf8_lead(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1, byte & 0x1Fu, 0x80};
  if (byte >= 0xE0 && byte <= 0xEF) return {2, byte & 0x0Fu, 0x800};
  if (byte >= 0xF0 && byte <= 0xF4) return {3, byte & 0x07u, 0x10000};
  return {0, 0, 0};
}

bool is_final_byte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// The longest text of a version or colour answer taken: enough for every
// terminal's name and version and for X's longest colour names
// ("rgb:ffff/ffff/ffff" and the like).
constexpr std::size_t kMaxAnswerText = 64;
// The longest body of an answer: a mark of at most 3 bytes and its text.
constexpr std::size_t kMaxAnswerBody = 3 + kMaxAnswerText;

bool is_printable(char c) { return c >= 0x20 && c <= 0x7E; }

// Whether `body` begins with `mark`, or, when not `whole`, is the start of
// it; `rest` is what follows the mark.
bool starts_with_mark(std::string_view body, std::string_view mark, bool whole,
                      std::string_view& rest, bool& open) {
  const std::string_view head = body.substr(0, mark.size());
  open = false;
  if (head != mark.substr(0, head.size())) return false;
  if (head.size() < mark.size()) {
    open = true;
    return !whole;
  }
  rest = body.substr(mark.size());
  return true;
}

// The answer to XTVERSION: ">|" and the terminal's name and version.
bool is_version_answer(std::string_view body, bool whole) {
  std::string_view text;
  bool open = false;
  if (!starts_with_mark(body, ">|", whole, text, open)) return false;
  if (open) return true;
  return text.size() <= kMaxAnswerText && std::all_of(text.begin(), text.end(), is_printable);
}

// The answer to OSC 10 ; ? or OSC 12 ; ?: "10;" or "12;" and a colour's
// name, which holds no ";" (it would name the next colour) and is not empty
// when whole.
bool is_colour_answer(std::string_view body, bool whole) {
  for (std::string_view mark : {std::string_view("10;"), std::string_view("12;")}) {
    std::string_view name;
    bool open = false;
    if (!starts_with_mark(body, mark, whole, name, open)) continue;
    if (open) return true;
    if (name.size() > kMaxAnswerText) return false;
    for (char c : name) {
      if (!is_printable(c) || c == ';' || c == '?') return false;
    }
    return !whole || !name.empty();
  }
  return false;
}

// Whether `body`, the bytes after ESC P, is the answer to the cursor-style
// query (DECRQSS for DECSCUSR) when `whole`, or can still become it: the
// status 0 or 1, "$r", then nothing (not supported) or up to three digits, a
// blank and "q".
bool is_style_answer(std::string_view body, bool whole) {
  constexpr std::string_view kMark = "$r";
  if (body.empty()) return !whole;
  if (body[0] != '0' && body[0] != '1') return false;
  const std::string_view mark = body.substr(1, kMark.size());
  if (mark != kMark.substr(0, mark.size())) return false;
  if (mark.size() < kMark.size()) return !whole;
  const std::string_view data = body.substr(1 + kMark.size());
  const std::size_t digits = std::min(data.find_first_not_of("0123456789"), data.size());
  if (digits > 3) return false;
  const std::string_view rest = data.substr(digits);
  if (whole) return data.empty() || rest == " q";
  return rest.empty() || rest == " " || rest == " q";
}

// Whether `body`, the bytes after ESC `introducer`, is one of the answers
// taken (when `whole`), or can still become one.
bool is_answer(unsigned char introducer, std::string_view body, bool whole) {
  if (introducer == ']') return is_colour_answer(body, whole);
  return is_style_answer(body, whole) || is_version_answer(body, whole);
}

}  // namespace

KeyDecoder::KeyDecoder(InputSource source) : source_(source) { pending_.reserve(kMaxAnswerBody); }

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return;
  expire(now_ms);
  for (char c : bytes) step(static_cast<unsigned char>(c));
  pending_since_ms_ = now_ms;
}

void KeyDecoder::expire(std::int64_t now_ms) {
  const auto due = deadline();
  if (due && now_ms >= *due) settle();
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (source_ == InputSource::stream || state_ == State::ground) return std::nullopt;
  return pending_since_ms_ + timeout_ms();
}

void KeyDecoder::finish() { settle(); }

std::optional<Key> KeyDecoder::next_key() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<TerminalReport> KeyDecoder::next_report() {
  if (reports_.empty()) return std::nullopt;
  const TerminalReport report = reports_.front();
  reports_.pop_front();
  return report;
}

void KeyDecoder::step(unsigned char byte) {
  switch (state_) {
    case State::ground: step_ground(byte); return;
    case State::utf8: step_utf8(byte); return;
    case State::escape: step_escape(byte); return;
    case State::control: step_control(byte); return;
    case State::linux_function_key: step_linux_function_key(byte); return;
    case State::mouse: step_mouse(byte); return;
    case State::answer: step_answer(byte); return;
    case State::answer_escape: step_answer_escape(byte); return;
    case State::discard: step_discard(byte); return;
    case State::discard_escape: step_discard_escape(byte); return;
  }
}

void KeyDecoder::step_ground(unsigned char byte) {
  if (source_ == InputSource::stream) {
    // NUL stands for no key, so it does not part CR from its LF either.
    if (byte == 0) return;
    const bool after_carriage_return = after_carriage_return_;
    after_carriage_return_ = byte == 13;
    if (byte == 10) {
      if (!after_carriage_return) emit(plain_key(KeyKind::enter));
      return;
    }
    if (byte < 0x20 || byte == 0x7F) {
      step_stream_control(byte);
      return;
    }
  } else if (byte == kEsc) {
    state_ = State::escape;
    alt_prefix_ = false;
    return;
  } else if (byte < 0x20 || byte == 0x7F) {
    const bool ctrl_backspace =
        modify_other_keys_ && (byte == 0x08 || byte == 0x7F) && byte != backspace_byte_;
    emit(ctrl_backspace ? key_for(kKeyBackspace, kCtrl) : control_code_key(byte));
    return;
  }
  if (byte < 0x80) {
    emit(character_key(byte));
  } else {
    begin_utf8(byte, false);
  }
}

void KeyDecoder::step_stream_control(unsigned char byte) {
  // 127 is the code that Ctrl+Backspace types.
  emit(byte == 0x7F ? character_key(0x7F) : control_code_key(byte));
}

void KeyDecoder::begin_utf8(unsigned char lead, bool alt) {
  if (character_set_ != CharacterSet::utf8) {
    // A single-byte set: the byte is a character of its own (a C1 control
    // types none).
    if (const std::optional<char32_t> cp = code_point_of_byte(character_set_, lead)) {
      if (alt) {
        emit(key_for(*cp, kAlt));
      } else {
        emit_text(*cp);
      }
    }
    return;
  }
  const Utf8Lead info = utf8_lead(lead);
  utf8_bytes_[0] = lead;
  utf8_length_ = 1;
  if (info.continuation == 0) {  // a stray continuation or an invalid byte
    reject_utf8();
    return;
  }
  state_ = State::utf8;
  utf8_code_point_ = info.bits;
  utf8_minimum_ = info.minimum;
  utf8_needed_ = info.continuation;
  utf8_alt_ = alt;
}

void KeyDecoder::step_utf8(unsigned char byte) {
  if ((byte & 0xC0) != 0x80) {
    // The character is broken off: its bytes are rejected and the byte is
    // read afresh.
    state_ = State::ground;
    reject_utf8();
    step(byte);
    return;
  }
  utf8_bytes_[utf8_length_++] = byte;
  utf8_code_point_ = (utf8_code_point_ << 6) | (byte & 0x3Fu);
  if (--utf8_needed_ > 0) return;
  state_ = State::ground;
  const char32_t cp = utf8_code_point_;
  if (cp < utf8_minimum_ || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    // An overlong form, a surrogate or beyond Unicode: no byte of it
    // belongs to valid UTF-8.
    reject_utf8();
    return;
  }
  if (utf8_alt_) {
    emit(key_for(cp, kAlt));
  } else {
    emit_text(cp);
  }
}

void KeyDecoder::reject_utf8() {
  if (source_ == InputSource::stream) {
    for (std::uint8_t i = 0; i < utf8_length_; ++i) emit(character_key(utf8_bytes_[i]));
  }
  utf8_length_ = 0;
}

void KeyDecoder::step_escape(unsigned char byte) {
  switch (byte) {
    case '[': begin_control(Introducer::csi); return;
    case 'O': begin_control(Introducer::ss3); return;
    case 'P': case ']':
      // DCS or OSC, where an answer may begin; else Alt+Shift+P or Alt+].
      begin_answer(byte);
      return;
    case kEsc:
      // ESC ESC: Alt for the sequence that may follow (rxvt), else two Escs.
      release_alt_prefix();
      alt_prefix_ = true;
      return;
    default: break;
  }
  if (byte < 0x20 || byte == 0x7F) {
    // Alt with a key that sends a control code (Enter, Backspace, Ctrl and a
    // letter) where Alt is an Esc prefix. An Esc typed before it came later
    // than the timeout and was settled as the Esc key by then.
    state_ = State::ground;
    release_alt_prefix();
    emit(key_for(byte, kAlt));
    return;
  }
  if (byte >= 0x80 && utf8_lead(byte).continuation == 0) {
    // A byte of no character after ESC is dropped alone: ESC was the Esc key.
    settle();
    step(byte);
    return;
  }
  state_ = State::ground;
  release_alt_prefix();
  if (byte >= 0x80) {
    begin_utf8(byte, true);
  } else {
    emit(key_for(byte, kAlt));
  }
}

void KeyDecoder::begin_control(Introducer introducer) {
  state_ = State::control;
  introducer_ = introducer;
  marker_ = 0;
  intermediate_ = 0;
  control_empty_ = true;
  control_malformed_ = false;
  field_index_ = 0;
  part_index_ = 0;
  field_count_ = 1;
  part_counts_[0] = 1;
  fields_[0][0] = 0;
}

void KeyDecoder::step_control(unsigned char byte) {
  if (byte < 0x20 || byte >= 0x7F) {
    // Broken off by a byte that belongs to no sequence (a control code, a new
    // ESC, UTF-8): the sequence settles and the byte is read afresh.
    settle();
    step(byte);
    return;
  }
  const bool first = control_empty_;
  control_empty_ = false;
  if (is_final_byte(byte)) {
    if (first && introducer_ == Introducer::csi && byte == '[') {
      state_ = State::linux_function_key;
      return;
    }
    if (first && introducer_ == Introducer::csi && byte == 'M') {
      // CSI M Cb Cx Cy: a mouse report in the X10 form, its button and
      // position one raw byte each (32 + value, up to 255).
      state_ = State::mouse;
      mouse_bytes_left_ = 3;
      return;
    }
    end_control(byte);
    return;
  }
  if (byte >= 0x30) {  // parameter bytes
    if (intermediate_ != 0) {
      control_malformed_ = true;
    } else if (byte <= '9') {
      if (field_index_ < kMaxFields && part_index_ < kMaxSubfields) {
        auto& value = fields_[field_index_][part_index_];
        value = std::min<std::uint32_t>(value * 10 + (byte - '0'), kMaxFieldValue);
      }
    } else if (byte == ';') {
      if (field_index_ < 255) ++field_index_;
      part_index_ = 0;
      if (field_index_ < kMaxFields) {
        fields_[field_index_][0] = 0;
        part_counts_[field_index_] = 1;
        field_count_ = static_cast<std::uint8_t>(field_index_ + 1);
      }
    } else if (byte == ':') {
      if (part_index_ < 255) ++part_index_;
      if (field_index_ < kMaxFields && part_index_ < kMaxSubfields) {
        fields_[field_index_][part_index_] = 0;
        part_counts_[field_index_] = static_cast<std::uint8_t>(part_index_ + 1);
      }
    } else if (first) {
      marker_ = byte;
    } else {
      control_malformed_ = true;
    }
    return;
  }
  // Intermediate bytes. rxvt ends CSI n with $ for Shift, where a terminal's
  // reports (DECRPM: CSI Pa ; Ps $ y) use $ before their final byte.
  if (byte == '$' && !first && introducer_ == Introducer::csi && marker_ == 0 &&
      intermediate_ == 0 && field_index_ == 0 && part_index_ == 0) {
    end_control(byte);
    return;
  }
  intermediate_ = byte;
}

void KeyDecoder::end_control(unsigned char final_byte) {
  state_ = State::ground;
  bool was_key = false;
  if (!control_malformed_) {
    was_key = introducer_ == Introducer::csi ? dispatch_csi(final_byte) : dispatch_ss3(final_byte);
  }
  if (!was_key) release_alt_prefix();
  alt_prefix_ = false;
}

void KeyDecoder::step_linux_function_key(unsigned char byte) {
  if (byte < 0x20 || byte >= 0x7F) {
    settle();
    step(byte);
    return;
  }
  state_ = State::ground;
  const unsigned modifiers = alt_prefix_ ? kAlt : 0;
  alt_prefix_ = false;
  if (byte >= 'A' && byte <= 'E') {
    emit(key_for(kKeyF1 + (byte - 'A'), modifiers));
  } else if (modifiers != 0) {
    emit(kEscKey);  // ESC ESC before a sequence that is no key
  }
}

void KeyDecoder::step_mouse(unsigned char byte) {
  if (byte < 0x20) {
    // A report holds no control code: it was broken off.
    settle();
    step(byte);
    return;
  }
  if (--mouse_bytes_left_ > 0) return;
  state_ = State::ground;
  release_alt_prefix();
}

void KeyDecoder::begin_answer(unsigned char introducer) {
  state_ = State::answer;
  answer_introducer_ = introducer;
  pending_.clear();
}

void KeyDecoder::step_answer(unsigned char byte) {
  const bool whole = is_answer(answer_introducer_, pending_, true);
  if (byte == kEsc && whole) {
    state_ = State::answer_escape;
    return;
  }
  if (byte == kBel && whole) {
    dispatch_answer();
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (is_answer(answer_introducer_, pending_, false)) return;
  pending_.pop_back();
  // A string that a terminal sends begins with a digit (a status, a colour's
  // number) or ">" (XTVERSION); one that begins otherwise was typed.
  const unsigned char first = pending_.empty() ? byte : static_cast<unsigned char>(pending_[0]);
  if (expect_replies_ && ((first >= '0' && first <= '9') || first == '>')) {
    discard_answer(byte);
    return;
  }
  give_up_answer(false);
  step(byte);
}

void KeyDecoder::step_answer_escape(unsigned char byte) {
  if (byte == '\\') {  // ST
    dispatch_answer();
    return;
  }
  if (expect_replies_) {
    // An answer without its ST: dropped, and the ESC begins what follows.
    pending_.clear();
    state_ = State::escape;
    alt_prefix_ = false;
    step_escape(byte);
    return;
  }
  give_up_answer(true);
  step(byte);
}

void KeyDecoder::discard_answer(unsigned char byte) {
  pending_.clear();
  release_alt_prefix();
  state_ = State::discard;
  step_discard(byte);
}

void KeyDecoder::step_discard(unsigned char byte) {
  // BEL ends an OSC string, CAN and SUB cancel any string; ESC may begin ST.
  if (byte == kBel || byte == 0x18 || byte == 0x1A) {
    state_ = State::ground;
  } else if (byte == kEsc) {
    state_ = State::discard_escape;
  }
}

void KeyDecoder::step_discard_escape(unsigned char byte) {
  if (byte == '\\') {  // ST
    state_ = State::ground;
    return;
  }
  // Not ST: the string ended unterminated, and the ESC begins a sequence.
  state_ = State::escape;
  alt_prefix_ = false;
  step_escape(byte);
}

void KeyDecoder::give_up_answer(bool escape_held) {
  state_ = State::ground;
  const std::string held = pending_;
  pending_.clear();
  emit_alt_char(answer_introducer_);
  for (char c : held) step(static_cast<unsigned char>(c));
  if (escape_held) step(kEsc);
}

void KeyDecoder::settle() {
  const State state = state_;
  state_ = State::ground;
  switch (state) {
    case State::utf8:
      reject_utf8();
      break;
    case State::ground:
    case State::linux_function_key:
    case State::mouse:
      break;
    case State::escape:
      release_alt_prefix();
      emit(kEscKey);
      break;
    case State::control:
      if (control_empty_) emit_alt_char(introducer_ == Introducer::csi ? '[' : 'O');
      break;
    case State::answer:
    case State::answer_escape:
      // An answer broken off by time while answers are expected is dropped;
      // otherwise it was typed.
      if (expect_replies_ && !pending_.empty()) {
        pending_.clear();
        break;
      }
      give_up_answer(state == State::answer_escape);
      // An ESC held for ST is the Esc key now.
      if (state_ != State::ground) settle();
      break;
    case State::discard:
    case State::discard_escape:
      break;
  }
  alt_prefix_ = false;
}

void KeyDecoder::release_alt_prefix() {
  if (alt_prefix_) emit(kEscKey);
  alt_prefix_ = false;
}

void KeyDecoder::emit_alt_char(char32_t code) {
  release_alt_prefix();
  emit(key_for(code, kAlt));
}

void KeyDecoder::emit(Key key, KeyEvent event) { keys_.push_back(with_event(key, event)); }

void KeyDecoder::emit_text(char32_t code_point) {
  const Key key = text_key(code_point);
  // A stream's character that code page 437 lacks stands for no key at all.
  if (source_ == InputSource::stream && key.kind != KeyKind::character) return;
  emit(key);
}

void KeyDecoder::report(TerminalReport::Kind kind, int value, std::string_view text) {
  reports_.push_back(TerminalReport{kind, value, std::string(text)});
}

void KeyDecoder::emit_key_event(char32_t code, unsigned modifiers, KeyEvent event,
                                char32_t shifted) {
  emit(key_for(code, modifiers, shifted), event);
}

std::uint32_t KeyDecoder::field(int index, int part) const {
  if (index >= field_count_ || part >= part_counts_[index]) return 0;
  return fields_[index][part];
}

int KeyDecoder::field_parts(int index) const {
  return index < field_count_ ? part_counts_[index] : 0;
}

bool KeyDecoder::dispatch_csi(unsigned char final_byte) {
  if (marker_ != 0) return dispatch_csi_report(final_byte);
  if (intermediate_ != 0) return false;
  const unsigned alt = alt_prefix_ ? kAlt : 0;
  const unsigned modifiers = modifiers_of(field(1)) | alt;
  const KeyEvent event = event_of(field(1, 1));
  switch (final_byte) {
    case 'u': {
      // kitty: CSI code[:shifted[:base]] ; modifiers[:event] ; text u, and
      // xterm's modifyOtherKeys with formatOtherKeys=1: CSI code ; modifiers u.
      const unsigned held = modifiers & ~(kShift | kLocks);
      const int text_parts = field_parts(2);
      if (held == 0 && text_parts > 0 && field(2) != 0) {
        for (int part = 0; part < text_parts; ++part) {
          if (field(2, part) != 0) emit(text_key(field(2, part)), event);
        }
      } else {
        emit_key_event(field(0), modifiers, event, field(0, 1));
      }
      return true;
    }
    case '~': case '$': case '^': case '@': {
      if (final_byte == '~' && field(0) == 27 && field_count_ >= 3) {
        // xterm modifyOtherKeys: CSI 27 ; modifiers ; code ~
        emit_key_event(field(2), modifiers, KeyEvent::press);
        return true;
      }
      const TildeKey key = tilde_key(field(0));
      emit_key_event(key.code, modifiers | key.modifiers | rxvt_final_modifiers(final_byte), event);
      return true;
    }
    case 'Z':  // CSI Z: Shift+Tab
      emit_key_event(kKeyTab, modifiers | kShift, event);
      return true;
    case 'h':
      // CSI 4 h: st's Ins without keypad-transmit mode (its form of SM IRM).
      if (field_count_ != 1 || field(0) != 4) return false;
      emit_key_event(kKeyInsert, alt, KeyEvent::press);
      return true;
    case 'P':
      // CSI P: st's Del without keypad-transmit mode; under the kitty
      // protocol F1 (its form of CSI 1 P), which the letter keys below take.
      if (kitty_keyboard_ || field_count_ != 1 || field(0) != 0) break;
      emit_key_event(kKeyDelete, alt, KeyEvent::press);
      return true;
    default: break;
  }
  if (const char32_t code = letter_key(final_byte)) {
    // CSI 1 ; m X. A first parameter above 1 is no key: CSI row ; column R
    // is a cursor position report.
    if (field(0) > 1) return false;
    emit_key_event(code, modifiers, event);
    return true;
  }
  if (const char32_t code = rxvt_arrow_key(final_byte)) {  // CSI a: Shift+Up
    emit_key_event(code, kShift | alt, KeyEvent::press);
    return true;
  }
  return false;
}

bool KeyDecoder::dispatch_ss3(unsigned char final_byte) {
  if (marker_ != 0 || intermediate_ != 0) return false;
  // Old terminals send the modifier as the only parameter: SS3 5 A.
  const unsigned modifiers =
      modifiers_of(field_count_ > 1 ? field(1) : field(0)) | (alt_prefix_ ? kAlt : 0);
  char32_t code = letter_key(final_byte);
  if (code == 0) code = application_keypad_key(final_byte);
  if (code != 0) {
    emit_key_event(code, modifiers, KeyEvent::press);
    return true;
  }
  if (const char32_t arrow = rxvt_arrow_key(final_byte)) {  // SS3 a: Ctrl+Up
    emit_key_event(arrow, modifiers | kCtrl, KeyEvent::press);
    return true;
  }
  return false;
}

bool KeyDecoder::dispatch_csi_report(unsigned char final_byte) {
  const int first = static_cast<int>(field(0));
  if (marker_ == '?' && intermediate_ == '$' && final_byte == 'y' && first == 2026) {
    report(TerminalReport::Kind::synchronized_output, static_cast<int>(field(1)));
    return false;
  }
  if (intermediate_ != 0) return false;
  if (marker_ == '?' && final_byte == 'c') {
    report(TerminalReport::Kind::device_attributes, first);
  } else if (marker_ == '?' && final_byte == 'u') {
    report(TerminalReport::Kind::kitty_flags, first);
  } else if (marker_ == '>' && final_byte == 'm' && first == 4) {
    report(TerminalReport::Kind::modify_other_keys, static_cast<int>(field(1)));
  }
  return false;
}

void KeyDecoder::dispatch_answer() {
  state_ = State::ground;
  release_alt_prefix();
  // An answer late for its query may as well have been typed: thrown away.
  if (!expect_replies_) return;
  const std::string_view body = pending_;
  if (answer_introducer_ == ']') {
    const auto kind = body[1] == '2' ? TerminalReport::Kind::cursor_color
                                     : TerminalReport::Kind::foreground_color;
    report(kind, 0, body.substr(3));
    return;
  }
  if (body[0] == '>') {
    report(TerminalReport::Kind::terminal_version, 0, body.substr(2));
    return;
  }
  // DECRQSS answer: Ps $ r data. For DECSCUSR the data is "n q"; an empty
  // data (DCS 0 $ r ST) says the request is not supported.
  const std::string_view data = body.substr(3);
  if (data.empty()) {
    report(TerminalReport::Kind::other, 0);
    return;
  }
  int value = 0;
  for (char c : data.substr(0, data.size() - 2)) value = value * 10 + (c - '0');
  report(TerminalReport::Kind::cursor_style, value);
}

}  // namespace terminal
