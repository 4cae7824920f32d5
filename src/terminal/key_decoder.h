// Turns the bytes that a terminal (or redirected standard input) sends into
// keys. Fed bytes and the time they came; never blocks, never reads a clock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/keys.h"
#include "terminal/character_set.h"

namespace terminal {

// Milliseconds after which a lone Esc (or any cut-off sequence) is taken as
// complete when no further byte follows it. Long enough for a sequence split
// by a slow link (ssh) to come together, as vim's 100 ms default; the kitty
// keyboard protocol sends Esc as a sequence of its own and needs no wait.
constexpr std::int64_t kEscapeTimeoutMs = 100;
// The same while the terminal's answers are awaited: the longest gap between
// two bytes of an answer over a slow link (a terminal that sends its answers
// a byte at a time, 150 ms apart, still comes through whole).
constexpr std::int64_t kAnswerTimeoutMs = 500;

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
    synchronized_output, // CSI ? 2026 ; Ps $ y (DECRPM for synchronized output)
    cursor_color,        // OSC 12 ; colour ST (the cursor colour), the colour in `text`
    foreground_color,    // OSC 10 ; colour ST (the default foreground), the colour in `text`
    terminal_version,    // DCS > | text ST (XTVERSION: the terminal's name and version)
    other,
  };
  TerminalReport(Kind kind_ = Kind::other, int value_ = 0, std::string text_ = {})
      : kind(kind_), value(value_), text(std::move(text_)) {}

  Kind kind;
  int value;
  // Printable ASCII only, so that it may be sent back to the terminal.
  std::string text;

  friend bool operator==(const TerminalReport&, const TerminalReport&) = default;
};

// The decoder. Bytes go in with feed(); complete keys and reports come out in
// the order their bytes came. Bytes of a sequence that maps to no key are
// dropped whole; bytes after it are never lost.
//
// One byte-driven state machine. A terminal's bytes are plain characters
// (ASCII and UTF-8), single control codes, or escape sequences: ESC + char
// (Alt+char), CSI and SS3 sequences (keys of the legacy, rxvt, Linux console,
// modifyOtherKeys and kitty forms, the terminal's reports, and mouse reports,
// which are dropped) and the DCS and OSC strings that answer the console's
// queries (cursor style, terminal version, cursor and foreground colours):
// a report while replies are expected, thrown away whole otherwise. Any
// other ESC P, ESC ] or ESC _ is an Alt key like any ESC + char, and so is
// the start of an answer that a byte outside its form breaks off: no string
// a terminal sends unasked is read as one, so none can swallow the keys
// after it. Every key form is brought to
// one key event (key code, modifiers, event type) before it is mapped onto a
// Key. A stream's bytes are characters and control codes only; a byte of it
// that is not part of valid UTF-8 is taken as its code page 437 code, so that
// text in either encoding reads as written.
class KeyDecoder {
 public:
  explicit KeyDecoder(InputSource source = InputSource::terminal);

  // Adds bytes that arrived at `now_ms`. A sequence still pending from
  // before is settled first when its timeout ran out by `now_ms`.
  void feed(std::string_view bytes, std::int64_t now_ms);
  // Settles a pending, incomplete sequence once its timeout has run out by
  // `now_ms` (a lone Esc becomes the Esc key).
  void expire(std::int64_t now_ms);
  // The time at which expire() would settle the pending bytes, if any wait.
  // A stream never waits: its pending bytes wait for more input or finish().
  std::optional<std::int64_t> deadline() const;
  // The end of the input: whatever is pending is settled at once.
  void finish();
  // Whether the terminal sends the kitty keyboard protocol's forms (its
  // enhancements are pushed): there CSI P is F1, where st's legacy keys send
  // it for Del.
  void set_kitty_keyboard(bool pushed) { kitty_keyboard_ = pushed; }
  // Whether xterm's modifyOtherKeys (level 2) is on, and the byte that the
  // terminal's Backspace sends (its description's kbs: DEL or BS). There
  // Ctrl+H comes as CSI 27 ; 5 ; 104 ~, and xterm sends Ctrl+Backspace as the
  // other of the two bytes, so that byte alone is Ctrl+Backspace.
  void set_modify_other_keys(bool on, unsigned char backspace = 0x7F) {
    modify_other_keys_ = on;
    backspace_byte_ = backspace;
  }
  // Whether queries to the terminal are outstanding, so that a string which
  // answers one is a report; one that comes when none is out is dropped.
  // While they are, a string that begins as an answer and then fails its
  // check is dropped whole, up to its end, and pending bytes wait
  // kAnswerTimeoutMs.
  void expect_replies(bool expected) { expect_replies_ = expected; }
  // How long pending bytes wait for the next one now.
  std::int64_t timeout_ms() const { return expect_replies_ ? kAnswerTimeoutMs : kEscapeTimeoutMs; }
  // Whether bytes of a sequence or an answer are pending.
  bool pending() const { return state_ != State::ground; }
  // The character set typed text comes in (UTF-8 by default): in a
  // single-byte set every byte from 0xA0 up is a character of its own.
  void set_character_set(CharacterSet set) { character_set_ = set; }

  std::optional<console::Key> next_key();
  std::optional<TerminalReport> next_report();
  bool has_key() const { return !keys_.empty(); }
  bool has_report() const { return !reports_.empty(); }

 private:
  // Where the machine stands between two bytes.
  enum class State : std::uint8_t {
    ground,              // between keys
    utf8,                // inside a multi-byte UTF-8 character
    escape,              // after ESC (and after ESC ESC, see alt_prefix_)
    control,             // inside a CSI or SS3 sequence
    linux_function_key,  // after CSI [ (the Linux console's F1 to F5)
    mouse,               // inside an X10 mouse report: CSI M and three bytes
    answer,              // after ESC P or ESC ]: an answer?
    answer_escape,       // after ESC in an answer: ST, or no answer after all
    discard,             // in an answer that failed its check: up to its end
    discard_escape,      // after ESC there: ST ends it, else a new sequence
  };
  enum class Introducer : std::uint8_t { csi, ss3 };

  static constexpr int kMaxFields = 4;       // `;`-separated parameters kept
  static constexpr int kMaxSubfields = 16;   // `:`-separated parts kept per field

  void step(unsigned char byte);
  void step_ground(unsigned char byte);
  void step_stream_control(unsigned char byte);
  void begin_utf8(unsigned char lead, bool alt);
  void step_utf8(unsigned char byte);
  // The bytes of the pending UTF-8 character turned out not to be valid
  // UTF-8: a stream's stand for their code page 437 codes, a terminal's are
  // dropped.
  void reject_utf8();
  void step_escape(unsigned char byte);
  void begin_control(Introducer introducer);
  void step_control(unsigned char byte);
  void end_control(unsigned char final_byte);
  void step_linux_function_key(unsigned char byte);
  void step_mouse(unsigned char byte);
  void begin_answer(unsigned char introducer);
  void step_answer(unsigned char byte);
  void step_answer_escape(unsigned char byte);
  // The bytes after ESC P or ESC ] answer nothing: the two bytes were Alt+Shift+P
  // or Alt+], and the bytes held since are read again as keys (an ESC held
  // for ST last, left pending).
  void give_up_answer(bool escape_held);
  // The pending answer failed its check while answers are expected: it is
  // dropped, with the rest of its string (`byte` the first of that rest).
  void discard_answer(unsigned char byte);
  void step_discard(unsigned char byte);
  void step_discard_escape(unsigned char byte);

  // Ends whatever is pending as a cut-off sequence: a lone ESC is the Esc
  // key, an introducer alone is Alt+char, the start of an answer Alt+Shift+P
  // or Alt+] and the keys it held, anything longer is dropped.
  void settle();
  // The first ESC of ESC ESC, when what follows turns out not to be a key
  // that the ESC could be Alt for: it is the Esc key.
  void release_alt_prefix();
  void emit_alt_char(char32_t code);
  void emit(console::Key key, console::KeyEvent event = console::KeyEvent::press);
  void emit_text(char32_t code_point);
  void report(TerminalReport::Kind kind, int value, std::string_view text = {});

  // A complete sequence; each returns true when it was a key, which takes an
  // ESC ESC prefix as its Alt.
  bool dispatch_csi(unsigned char final_byte);
  bool dispatch_ss3(unsigned char final_byte);
  bool dispatch_csi_report(unsigned char final_byte);
  void dispatch_answer();
  void emit_key_event(char32_t code, unsigned modifiers, console::KeyEvent event, char32_t shifted = 0);

  std::uint32_t field(int index, int part = 0) const;
  int field_parts(int index) const;

  InputSource source_;
  CharacterSet character_set_ = CharacterSet::utf8;
  bool kitty_keyboard_ = false;  // set_kitty_keyboard()
  bool expect_replies_ = false;  // expect_replies()
  bool modify_other_keys_ = false;     // set_modify_other_keys()
  unsigned char backspace_byte_ = 0x7F;  // what Backspace sends
  // The introducer (P or ]) and the bytes after it of a pending answer: never
  // more than its longest form, since the first byte that cannot continue
  // one ends it.
  unsigned char answer_introducer_ = 'P';
  std::string pending_;
  // When the last byte of the pending sequence came.
  std::int64_t pending_since_ms_ = 0;
  std::deque<console::Key> keys_;
  std::deque<TerminalReport> reports_;

  State state_ = State::ground;
  // An ESC came right before the ESC of the pending sequence: rxvt's Alt.
  bool alt_prefix_ = false;
  // Stream: the last byte was a carriage return, so a line feed is ignored.
  bool after_carriage_return_ = false;

  // The UTF-8 character being read, and its bytes so far; the sequence began
  // after an ESC when `utf8_alt_`.
  char32_t utf8_code_point_ = 0;
  char32_t utf8_minimum_ = 0;
  std::uint8_t utf8_needed_ = 0;
  bool utf8_alt_ = false;
  std::array<unsigned char, 4> utf8_bytes_{};
  std::uint8_t utf8_length_ = 0;

  // The CSI or SS3 sequence being read. Fields beyond kMaxFields and parts
  // beyond kMaxSubfields are counted but not kept.
  Introducer introducer_ = Introducer::csi;
  unsigned char marker_ = 0;        // private marker < = > ?, or 0
  unsigned char intermediate_ = 0;  // the last intermediate byte, or 0
  bool control_empty_ = true;       // nothing after the introducer yet
  bool control_malformed_ = false;  // read to its final byte, then dropped
  std::uint8_t field_index_ = 0;
  std::uint8_t part_index_ = 0;
  std::uint8_t field_count_ = 0;
  std::array<std::uint8_t, kMaxFields> part_counts_{};
  std::array<std::array<std::uint32_t, kMaxSubfields>, kMaxFields> fields_{};
  // The bytes of an X10 mouse report still to come.
  std::uint8_t mouse_bytes_left_ = 0;
};

}  // namespace terminal
