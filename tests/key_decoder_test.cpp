/*
 * Feeds byte strings to a KeyDecoder and compares the keys and terminal reports that come out with
 * the expected ones. The table tests go through check_cases and decode, which make a decoder from
 * a DecoderSetup, feed it at time 0, call finish and drain its keys. The timeout tests hold the
 * decoder themselves, because there the times given to feed and expire decide the result. A
 * decoder is set up before its first byte, since the same bytes read differently from a terminal,
 * from a stream or while queries are out. Time is a number of milliseconds passed in, so no test
 * sleeps.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace terminal {

// The number of the kind is the index into the names, so they have to stand in the order of
// KeyKind, and a new kind needs its name at the same place.
void PrintTo(const console::Key& key, std::ostream* os) {
  static constexpr const char* kKinds[] = {
      "character", "enter",     "backspace",  "del",     "left",       "right",
      "home",      "end",       "word_left",  "word_right", "delete_to_end", "clear_line",
      "insert",    "tab",       "insert_off", "key_bar", "break_key",  "beep",
      "silent",    "modifier"};
  *os << kKinds[static_cast<int>(key.kind)];
  // The braces turn the code into an int, which is printed as a number: code 0x84 comes out as
  // character(132) and not as a raw byte in the test's log. A press gets no suffix.
  if (key.kind == console::KeyKind::character) *os << "(" << int{key.code} << ")";
  if (key.event == console::KeyEvent::repeat) *os << "/repeat";
  if (key.event == console::KeyEvent::release) *os << "/release";
}

// GoogleTest finds this by the namespace of its argument, so it stands in `terminal` and outside
// the unnamed namespace below.
void PrintTo(const TerminalReport& report, std::ostream* os) {
  *os << "report(" << static_cast<int>(report.kind) << ", " << report.value << ")";
}

namespace {

using Kind = console::KeyKind;
using Keys = std::vector<console::Key>;
using Reports = std::vector<TerminalReport>;

console::Key k(console::KeyKind kind) { return console::plain_key(kind); }
// Takes an int so that letters and codes above 127 can both be written plainly; the cast keeps the
// low eight bits, so codes run from 0 to 255.
console::Key ch(int code) { return console::character_key(static_cast<std::uint8_t>(code)); }
// The key comes in by value, so the caller's key stays as it was and calls can be nested, as in
// released(k(Kind::left)).
console::Key released(console::Key key) {
  key.event = console::KeyEvent::release;
  return key;
}
console::Key repeated(console::Key key) {
  key.event = console::KeyEvent::repeat;
  return key;
}

// Takes keys until the decoder has none ready, so a second call on the same decoder returns only
// what was decoded in between. Bytes that the decoder still holds back do not show here.
Keys drain_keys(KeyDecoder& decoder) {
  Keys keys;
  while (auto key = decoder.next_key()) keys.push_back(*key);
  return keys;
}

// Reports are queued apart from the keys, so a test can drain the two in either order and neither
// call takes from the other.
Reports drain_reports(KeyDecoder& decoder) {
  Reports reports;
  while (auto report = decoder.next_report()) reports.push_back(*report);
  return reports;
}

// How a decoder is set up before the bytes come.
struct DecoderSetup {
  // The defaults are a plain terminal: bytes typed on a keyboard, no kitty protocol and no query
  // waiting for its answer.
  InputSource source = InputSource::terminal;
  bool kitty_keyboard = false;  // the kitty keyboard protocol is pushed
  bool expect_replies = false;  // queries to the terminal are outstanding
};

// These are filled by position, so the order of the fields in DecoderSetup matters: the third
// value of kExpectingReplies is expect_replies.
const DecoderSetup kStream{InputSource::stream};
const DecoderSetup kKittyKeyboard{InputSource::terminal, true};
const DecoderSetup kExpectingReplies{InputSource::terminal, false, true};

KeyDecoder decoder_for(const DecoderSetup& setup) {
  KeyDecoder decoder(setup.source);
  decoder.set_kitty_keyboard(setup.kitty_keyboard);
  decoder.expect_replies(setup.expect_replies);
  return decoder;
}

// All the keys of `bytes` fed at once, the end of input included.
Keys decode(const std::string& bytes, const DecoderSetup& setup = {}) {
  // All bytes come at time 0 and expire is never called, so no timeout plays a part. finish
  // settles what is still held back; without it a trailing ESC or half a UTF-8 character would not
  // show in the result.
  KeyDecoder decoder = decoder_for(setup);
  decoder.feed(bytes, 0);
  decoder.finish();
  return drain_keys(decoder);
}

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

// Each case is checked alone and followed by a letter, which must come
// through after the keys of the case: no sequence may eat what follows it.
void check_cases(const std::vector<Case>& cases, const DecoderSetup& setup = {}) {
  // Each string is decoded twice by fresh decoders, once up to the end of the input and once with
  // a z behind it. A string that ends in an open sequence does not fit here, because the z would
  // complete it: a lone ESC and z are Alt+z. Those strings are in CutOffSequencesSettle.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes, setup), c.keys);
    Keys followed = c.keys;
    followed.push_back(ch('z'));
    EXPECT_EQ(decode(c.bytes + "z", setup), followed);
  }
}

TEST(KeyDecoderLegacy, SingleBytesAndText) {
  // Text arrives as UTF-8 and leaves as code page 437, so C3 A4 becomes the one code 0x84. A
  // character without a code still counts as a key, the silent one. CR is Enter while LF is
  // Ctrl+J, because a terminal's Enter key sends CR; for a stream LF is Enter. The NUL is built
  // with a length, since a literal would end at it.
  check_cases({
      {"letters digits blank", "aZ1 ", {ch('a'), ch('Z'), ch('1'), ch(' ')}},
      {"CR is Enter", "\r", {k(Kind::enter)}},
      {"LF is Ctrl+J", "\n", {k(Kind::insert_off)}},
      {"DEL is Backspace", "\x7f", {k(Kind::backspace)}},
      {"BS is Backspace", "\b", {k(Kind::backspace)}},
      {"Tab", "\t", {k(Kind::tab)}},
      {"Ctrl+C", "\x03", {k(Kind::break_key)}},
      {"Ctrl+T", "\x14", {k(Kind::key_bar)}},
      {"Ctrl+A and Ctrl+Z enter codes", "\x01\x1a", {ch(1), ch(26)}},
      {"Ctrl+2 (NUL) beeps", std::string(1, '\0'), {k(Kind::beep)}},
      {"Ctrl+G, Ctrl+L, Ctrl+6, Ctrl+minus beep", "\x07\x0c\x1e\x1f",
       {k(Kind::beep), k(Kind::beep), k(Kind::beep), k(Kind::beep)}},
      {"Ctrl+backslash, Ctrl+]", "\x1c\x1d", {k(Kind::right), k(Kind::left)}},
      {"Ctrl+U", "\x15", {k(Kind::clear_line)}},
      {"a umlaut", "\xc3\xa4", {ch(0x84)}},
      {"o umlaut", "\xc3\xb6", {ch(0x94)}},
      {"A umlaut, A ring", "\xc3\x84\xc3\x85", {ch(0x8E), ch(0x8F)}},
      {"box drawing, three bytes", "\xe2\x94\x80", {ch(0xC4)}},
      {"no-break space", "\xc2\xa0", {ch(0xFF)}},
      {"euro sign has no code", "\xe2\x82\xac", {k(Kind::silent)}},
      {"emoji has no code", "\xf0\x9f\x98\x80", {k(Kind::silent)}},
  });
}

TEST(KeyDecoderLegacy, EditingAndFunctionKeys) {
  // Terminals send different sequences for one key, so each form has to lead to the same kind. The
  // modifier parameter is one more than the sum of Shift 1, Alt 2 and Ctrl 4: in ESC [1;5D it is
  // 5, so 4 is left, which is Ctrl, and the key is word_left. Shift+F3 has the shape of a cursor
  // position report; ESC [1;2R is taken as the key and ESC [12;40R as a report, which gives no
  // key.
  check_cases({
      {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
       {k(Kind::beep), k(Kind::beep), k(Kind::right), k(Kind::left)}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD",
       {k(Kind::beep), k(Kind::beep), k(Kind::right), k(Kind::left)}},
      {"Home End, CSI and SS3", "\x1b[H\x1b[F\x1bOH\x1bOF",
       {k(Kind::home), k(Kind::end), k(Kind::home), k(Kind::end)}},
      {"Home End, VT220 and rxvt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {k(Kind::home), k(Kind::end), k(Kind::home), k(Kind::end)}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {k(Kind::insert), k(Kind::del), k(Kind::beep), k(Kind::beep)}},
      {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {k(Kind::silent), k(Kind::silent), k(Kind::silent), k(Kind::silent)}},
      {"F1-F5 CSI n ~", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {k(Kind::silent), k(Kind::silent), k(Kind::silent), k(Kind::silent), k(Kind::silent)}},
      {"F6-F12 CSI n ~", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {k(Kind::silent), k(Kind::silent), k(Kind::silent), k(Kind::silent), k(Kind::silent),
        k(Kind::silent), k(Kind::silent)}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {k(Kind::silent), k(Kind::silent), k(Kind::silent), k(Kind::silent), k(Kind::silent)}},
      {"Ctrl+Left Ctrl+Right", "\x1b[1;5D\x1b[1;5C", {k(Kind::word_left), k(Kind::word_right)}},
      {"Ctrl+End Ctrl+Home", "\x1b[1;5F\x1b[1;5H", {k(Kind::delete_to_end), k(Kind::beep)}},
      {"Ctrl+PgUp Ctrl+PgDn", "\x1b[5;5~\x1b[6;5~", {k(Kind::beep), k(Kind::beep)}},
      {"Shift+Tab", "\x1b[Z", {k(Kind::beep)}},
      {"Shift+F1, Ctrl+F5, Alt+F12", "\x1b[1;2P\x1b[15;5~\x1b[24;3~",
       {k(Kind::beep), k(Kind::beep), k(Kind::beep)}},
      {"Shift+F3 is not a position report", "\x1b[1;2R", {k(Kind::beep)}},
      {"a cursor position report is no key", "\x1b[12;40R", {}},
      {"Shift+Left moves", "\x1b[1;2D", {k(Kind::left)}},
      {"Alt+Left, Ctrl+Up, Ctrl+Del do nothing", "\x1b[1;3D\x1b[1;5A\x1b[3;5~",
       {k(Kind::silent), k(Kind::silent), k(Kind::silent)}},
      {"old SS3 with the modifier alone", "\x1bO5D\x1bO2P", {k(Kind::word_left), k(Kind::beep)}},
      {"keypad in application mode", "\x1bOp\x1bOk\x1bOM", {ch('0'), ch('+'), k(Kind::enter)}},
      {"st: Ins and Del without keypad-transmit mode", "\x1b[4h\x1b[P",
       {k(Kind::insert), k(Kind::del)}},
      {"st: Alt+Ins and Alt+Del by ESC prefix", "\x1b\x1b[4h\x1b\x1b[P",
       {k(Kind::silent), k(Kind::silent)}},
      {"st: Shift+F1 is no Del", "\x1b[1;2P", {k(Kind::beep)}},
      {"reset insert mode is no key", "\x1b[4l", {}},
  });
}

TEST(KeyDecoderLegacy, RxvtForms) {
  // Here the last byte carries the modifier: ^ is Ctrl and $ is Shift, so ESC [8^ is Ctrl+End. The
  // small letters of the arrows mean Shift after ESC [ and Ctrl after ESC O. A second ESC in front
  // of a whole key sequence is Alt with that key, one key and not Esc followed by another.
  check_cases({
      {"Ctrl+Left Ctrl+Right", "\x1bOd\x1bOc", {k(Kind::word_left), k(Kind::word_right)}},
      {"Shift+Up Shift+Left", "\x1b[a\x1b[d", {k(Kind::beep), k(Kind::left)}},
      {"Ctrl+Home Ctrl+End", "\x1b[7^\x1b[8^", {k(Kind::beep), k(Kind::delete_to_end)}},
      {"Ctrl+PgUp", "\x1b[5^", {k(Kind::beep)}},
      {"Shift+Del, Shift+Ins", "\x1b[3$\x1b[2$", {k(Kind::del), k(Kind::silent)}},
      {"Ctrl+F1, Shift+F3, Shift+F11", "\x1b[11^\x1b[25~\x1b[23$",
       {k(Kind::beep), k(Kind::beep), k(Kind::beep)}},
      {"Alt+F1 by ESC prefix", "\x1b\x1b[11~", {k(Kind::beep)}},
      {"Alt+Left by ESC prefix", "\x1b\x1b[D", {k(Kind::silent)}},
  });
}

TEST(KeyDecoderLegacy, AltAndEscape) {
  // With two ESCs it depends on what follows. Before a letter or a control code the first is the
  // Esc key and the second is Alt, so ESC ESC q gives clear_line and beep. Before a report the
  // first is the Esc key and the report gives nothing. The literals are split where a digit or a
  // letter up to f follows, because a hex escape takes in every hex digit after it.
  check_cases({
      {"Alt+letter, capital, digit", "\x1b" "a\x1bZ\x1b" "5",
       {k(Kind::beep), k(Kind::beep), k(Kind::beep)}},
      {"Alt+minus Alt+equals", "\x1b-\x1b=", {k(Kind::beep), k(Kind::beep)}},
      {"Alt+comma Alt+space", "\x1b,\x1b ", {k(Kind::silent), k(Kind::silent)}},
      {"Alt+a umlaut", "\x1b\xc3\xa4", {k(Kind::silent)}},
      // Alt where it is an Esc prefix, with a key that sends a control code.
      {"Alt+Enter, Alt+Backspace, Alt+Tab", "\x1b\r\x1b\x7f\x1b\t",
       {k(Kind::silent), k(Kind::silent), k(Kind::silent)}},
      {"Ctrl+Alt+C, Ctrl+Alt+T, Ctrl+Alt+H", "\x1b\x03\x1b\x14\x1b\x08",
       {k(Kind::silent), k(Kind::silent), k(Kind::silent)}},
      {"Esc Esc then Enter", "\x1b\x1b\r", {k(Kind::clear_line), k(Kind::silent)}},
      {"Esc Esc then a letter", "\x1b\x1bq", {k(Kind::clear_line), k(Kind::beep)}},
      {"Esc before a report", "\x1b\x1b[?1u", {k(Kind::clear_line)}},
  });
}

TEST(KeyDecoderLegacy, UnknownAndBrokenSequencesKeepWhatFollows) {
  // A complete sequence that means nothing gives no key at all. One that is broken off is dropped,
  // and the byte that broke it is read afresh: ESC [1; and CR leave just Enter. The X10 mouse form
  // has no final byte after its coordinates, so exactly three bytes after the M belong to it, even
  // DEL, 0xFF or what looks like UTF-8; a control code such as CR still breaks it.
  check_cases({
      {"unknown CSI final", "\x1b[99;1x", {}},
      {"many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10q", {}},
      {"private marker and intermediate (DECRPM)", "\x1b[?1;2$y", {}},
      {"ANSI DECRPM", "\x1b[12;2$y", {}},
      {"SGR mouse", "\x1b[<0;10;20M", {}},
      {"X10 mouse", "\x1b[M !!", {}},
      {"X10 mouse, far coordinates and DEL", "\x1b[M#\x7f\xff", {}},
      {"X10 mouse, coordinates like UTF-8", "\x1b[M`\xc3\xa4", {}},
      {"X10 mouse after Esc", "\x1b\x1b[M !!", {k(Kind::clear_line)}},
      {"X10 mouse broken by CR", "\x1b[M !\r", {k(Kind::enter)}},
      {"urxvt mouse, decimal", "\x1b[32;10;20M", {}},
      {"secondary device attributes", "\x1b[>1;4000;15c", {}},
      {"malformed: parameter after intermediate", "\x1b[1 ?x", {}},
      {"unknown Linux key", "\x1b[[Z", {}},
      {"bracketed paste", "\x1b[200~hi\x1b[201~", {k(Kind::silent), ch('h'), ch('i'), k(Kind::silent)}},
      {"CSI broken by CR", "\x1b[1;\r", {k(Kind::enter)}},
      {"CSI broken by a new CSI", "\x1b[1\x1b[D", {k(Kind::left)}},
      {"CSI broken by UTF-8", "\x1b[12\xc3\xa4", {ch(0x84)}},
      {"CSI introducer alone, then Tab", "\x1b[\t", {k(Kind::silent), k(Kind::tab)}},
      {"SS3 introducer alone, then Tab", "\x1bO\t", {k(Kind::beep), k(Kind::tab)}},
  });
}

// What Alt+Shift+P, Alt+] and Alt+Shift+_ send where Alt is an Esc prefix:
// ESC P, ESC ] and ESC _, the introducers of DCS, OSC and APC strings.
TEST(KeyDecoderStrings, IntroducersAreAltKeysWhenNoQueryIsOut) {
  // The string terminator ST is ESC and a backslash. Where no string is being read, the same two
  // bytes are Alt+backslash, which shows up as a silent key at the end of such cases.
  const console::Key alt_backslash = k(Kind::silent);
  // Whether the string is complete and has the form of an answer decides here. The OSC string 0;t
  // falls apart into Alt+], its characters and a beep, since its BEL is then Ctrl+G. The colour
  // answer 12;rgb:00/00/00 passes the check and leaves no key.
  check_cases({
      {"Alt+Shift+P", "\x1bPab", {k(Kind::beep), ch('a'), ch('b')}},
      {"Alt+]", "\x1b]ab", {k(Kind::silent), ch('a'), ch('b')}},
      {"Alt+Shift+_", "\x1b_ab", {k(Kind::silent), ch('a'), ch('b')}},
      {"Alt+Shift+P repeated", "\x1bP\x1bP\x1bP", {k(Kind::beep), k(Kind::beep), k(Kind::beep)}},
      {"an OSC string", "\x1b]0;t\x07", {k(Kind::silent), ch('0'), ch(';'), ch('t'), k(Kind::beep)}},
      {"a late colour answer", "\x1b]12;rgb:00/00/00\x07", {}},
      {"an APC string", "\x1b_G\x1b\\", {k(Kind::silent), ch('G'), alt_backslash}},
      // A complete answer that comes when no query is out is thrown away.
      {"a late cursor style answer", "\x1bP1$r2 q\x1b\\", {}},
      {"a late answer of no support", "\x1bP0$r\x1b\\", {}},
      {"Alt+Shift+P, 1, $, r, Enter", "\x1bP1$r\r",
       {k(Kind::beep), ch('1'), ch('$'), ch('r'), k(Kind::enter)}},
  });
}

// While the queries are out, a string that answers one (DECRQSS: DCS 1 $ r
// Ps SP q ST, or DCS 0 $ r ST) is a report; anything else is still Alt and
// keys, the bytes held back for the answer included.
TEST(KeyDecoderStrings, OnlyAnAnswerIsTakenWhileQueriesAreOut) {
  // Answers, and strings that no terminal sends, read the same whether
  // queries are out or not.
  const std::vector<Case> cases = {
      {"cursor style answer", "\x1bP1$r2 q\x1b\\", {}},
      {"cursor style answer ended by BEL", "\x1bP1$r6 q\x07", {}},
      {"cursor style answer without a style", "\x1bP1$r q\x1b\\", {}},
      {"not supported", "\x1bP0$r\x1b\\", {}},
      {"Esc before an answer", "\x1b\x1bP1$r2 q\x1b\\", {k(Kind::clear_line)}},
      {"Alt+Shift+P, letters", "\x1bPab", {k(Kind::beep), ch('a'), ch('b')}},
      {"Alt+Shift+P repeated", "\x1bP\x1bP", {k(Kind::beep), k(Kind::beep)}},
      {"another DCS string", "\x1bP+qx\x1b\\", {k(Kind::beep), ch('+'), ch('q'), ch('x'),
                                                 k(Kind::silent)}},
      {"terminal version", "\x1bP>|XTerm(379)\x1b\\", {}},
      {"cursor colour ended by BEL", "\x1b]12;rgb:ffff/8080/0000\x07", {}},
      {"foreground colour ended by ST", "\x1b]10;rgb:00/00/00\x1b\\", {}},
      {"Alt+] is never an answer", "\x1b]ab", {k(Kind::silent), ch('a'), ch('b')}},
      {"Alt+Shift+_ is never an answer", "\x1b_ab", {k(Kind::silent), ch('a'), ch('b')}},
  };
  // Only keys are compared in both runs. That the answers also turn into reports in the second one
  // is checked by AnAnswerIsAReportOnlyWhileQueriesAreOut.
  check_cases(cases);
  check_cases(cases, kExpectingReplies);
}

// A string that begins as an answer and then fails its check: with no
// query out it is the Alt key and the keys typed after it; while queries
// are out it is a terminal's and is dropped whole, up to its BEL or ST (or
// the ESC that begins the next sequence), and what follows comes through.
TEST(KeyDecoderStrings, AnAnswerThatFailsItsCheckIsDroppedWhileQueriesAreOut) {
  // One string with two expectations. The member `end` is put behind the bytes only in the run
  // with queries out; the cases that set it empty hold their own end, be it BEL, ST, CAN or the
  // ESC of a new sequence. CR does not end a string, so the case broken by CR still needs the BEL.
  struct FailedAnswerCase {
    const char* name;
    std::string bytes;
    Keys typed;     // with no query out
    Keys expected;  // while queries are out
    // What ends the string while queries are out, where the bytes leave it
    // open (BEL).
    std::string end = "\a";
  } cases[] = {
      {"Alt+Shift+P, 1, x", "\x1bP1x", {k(Kind::beep), ch('1'), ch('x')}, {}},
      {"Alt+Shift+P, 1, $, x", "\x1bP1$x", {k(Kind::beep), ch('1'), ch('$'), ch('x')}, {}},
      {"Alt+Shift+P, 2", "\x1bP2$r", {k(Kind::beep), ch('2'), ch('$'), ch('r')}, {}},
      {"a status of 2 and a long style", "\x1bP2$r9999 q\x1b\\",
       {k(Kind::beep), ch('2'), ch('$'), ch('r'), ch('9'), ch('9'), ch('9'), ch('9'), ch(' '),
        ch('q'), k(Kind::silent)},
       {}, ""},
      {"Alt+], 1, 2, ;, Enter", "\x1b]12;\r",
       {k(Kind::silent), ch('1'), ch('2'), ch(';'), k(Kind::enter)}, {}},
      {"a colour of two colours", "\x1b]12;a;b\x07",
       {k(Kind::silent), ch('1'), ch('2'), ch(';'), ch('a'), ch(';'), ch('b'), k(Kind::beep)}, {}, ""},
      {"Alt+], 1, 1", "\x1b]11;x\x07", {k(Kind::silent), ch('1'), ch('1'), ch(';'), ch('x'),
                                          k(Kind::beep)}, {}, ""},
      {"a style of four digits", "\x1bP1$r1234 q",
       {k(Kind::beep), ch('1'), ch('$'), ch('r'), ch('1'), ch('2'), ch('3'), ch('4'), ch(' '),
        ch('q')},
       {}},
      {"text after the answer's q", "\x1bP1$r2 qa",
       {k(Kind::beep), ch('1'), ch('$'), ch('r'), ch('2'), ch(' '), ch('q'), ch('a')}, {}},
      {"ST too early", "\x1bP1$\x1b\\", {k(Kind::beep), ch('1'), ch('$'), k(Kind::silent)}, {}, ""},
      {"broken by a CSI", "\x1bP1$r2\x1b[D",
       {k(Kind::beep), ch('1'), ch('$'), ch('r'), ch('2'), k(Kind::left)}, {k(Kind::left)}, ""},
      {"broken by CR", "\x1bP1$r\r", {k(Kind::beep), ch('1'), ch('$'), ch('r'), k(Kind::enter)},
       {}},
      {"a colour answer without its ST", "\x1b]12;rgb:0/0/0\x1b[A",
       {k(Kind::silent), ch('1'), ch('2'), ch(';'), ch('r'), ch('g'), ch('b'), ch(':'), ch('0'),
        ch('/'), ch('0'), ch('/'), ch('0'), k(Kind::beep)},
       {k(Kind::beep)}, ""},
      {"a colour name of a megabyte", "\x1b]12;" + std::string(1 << 20, 'r') + "\x07", {}, {}, ""},
      {"cancelled by CAN", "\x1b]12;r\x01\x18",
       {k(Kind::silent), ch('1'), ch('2'), ch(';'), ch('r'), ch(1), ch(24)}, {}, ""},
  };
  for (const FailedAnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with 1,048,576 letters is left out of the run without queries, where each letter
    // would be a key of its own; its `typed` list is therefore empty and not compared.
    if (c.bytes.size() < 1000) {
      EXPECT_EQ(decode(c.bytes), c.typed);
    }
    // What comes after the string's end is read as ever.
    Keys expected = c.expected;
    expected.push_back(ch('z'));
    // For the first case the decoder gets ESC P 1 x, BEL and z, and only the z may come out: the
    // BEL belongs to the dropped string and is no beep. In the case broken by a CSI the arrow is a
    // sequence of its own, so left comes before the z.
    EXPECT_EQ(decode(c.bytes + c.end + "z", kExpectingReplies), expected);
  }
}

TEST(KeyDecoderStrings, AnAnswerIsAReportOnlyWhileQueriesAreOut) {
  using R = TerminalReport::Kind;
  // Five answers back to back, ended partly by ST and partly by BEL, so each has to stop exactly
  // at its end for the next one to be recognised.
  const std::string answers =
      "\x1bP1$r2 q\x1b\\\x1bP0$r\x1b\\\x1bP1$r q\x1b\\\x1b]12;#ff8000\x07\x1bP>|st\x1b\\";
  for (bool expecting : {false, true}) {
    SCOPED_TRACE(expecting);
    KeyDecoder decoder;
    decoder.expect_replies(expecting);
    decoder.feed(answers, 0);
    decoder.finish();
    // An answer of no support arrives as `other`, and a style answer without a number has the
    // value 0. Colours and the version carry their text without the introducer, the number in
    // front and the terminator. With no query out the same strings leave no report.
    EXPECT_EQ(drain_reports(decoder),
              expecting ? (Reports{{R::cursor_style, 2}, {R::other, 0}, {R::cursor_style, 0},
                                   {R::cursor_color, 0, "#ff8000"}, {R::terminal_version, 0, "st"}})
                        : Reports{});
  }
}

TEST(KeyDecoderLegacy, MalformedUtf8DropsOnlyTheBrokenBytes) {
  // Bytes that cannot form a character vanish without a key, and reading goes on at the first byte
  // that can start one: C3 C3 A4 loses the first C3 and yields 0x84. C0 AF is a slash in two bytes
  // where one is enough, ED A0 80 is U+D800, and F4 90 80 80 is U+110000, one above the last code
  // point.
  check_cases({
      {"lead then ASCII", "\xc3" "A", {ch('A')}},
      {"stray continuation", "\x80" "a", {ch('a')}},
      {"three-byte cut short", "\xe2\x82" "a", {ch('a')}},
      {"overlong two-byte", "\xc0\xaf" "b", {ch('b')}},
      {"overlong three-byte", "\xe0\x80\x80" "f", {ch('f')}},
      {"surrogate", "\xed\xa0\x80" "c", {ch('c')}},
      {"above U+10FFFF", "\xf4\x90\x80\x80" "d", {ch('d')}},
      {"invalid byte", "\xff" "e", {ch('e')}},
      {"lead then lead", "\xc3\xc3\xa4", {ch(0x84)}},
      {"cut off at the end", "a\xe2\x94", {ch('a')}},
  });
}

// Redirected input in code page 437 or Latin-1 plays as written: a byte that
// is not part of valid UTF-8 is its code page 437 code.
TEST(KeyDecoderStream, BytesOutsideUtf8AreCodePage437) {
  // The broken strings are those of the test before, but here no byte is lost. E2 82 and a letter
  // give the codes 0xE2 and 0x82 and then the letter, where a terminal's decoder gives the letter
  // alone. Valid UTF-8 goes first, so C3 A4 is one character and not two codes.
  check_cases({
      {"code page 437 a umlaut, o umlaut, A ring", "\x84\x94\x8f", {ch(0x84), ch(0x94), ch(0x8F)}},
      {"Latin-1 a umlaut is code 0xE4", "\xe4", {ch(0xE4)}},
      {"Latin-1 word", "p\xe4\xe4t\xf6s", {ch('p'), ch(0xE4), ch(0xE4), ch('t'), ch(0xF6), ch('s')}},
      {"UTF-8 stays UTF-8", "\xc3\xa4\xe2\x94\x80", {ch(0x84), ch(0xC4)}},
      {"lead then ASCII", "\xc3" "A", {ch(0xC3), ch('A')}},
      {"lead then CR", "\xc3\r", {ch(0xC3), k(Kind::enter)}},
      {"stray continuation", "\x80" "a", {ch(0x80), ch('a')}},
      {"three-byte cut short", "\xe2\x82" "a", {ch(0xE2), ch(0x82), ch('a')}},
      {"overlong two-byte", "\xc0\xaf" "b", {ch(0xC0), ch(0xAF), ch('b')}},
      {"overlong three-byte", "\xe0\x80\x80" "f", {ch(0xE0), ch(0x80), ch(0x80), ch('f')}},
      {"surrogate", "\xed\xa0\x80" "c", {ch(0xED), ch(0xA0), ch(0x80), ch('c')}},
      {"above U+10FFFF", "\xf4\x90\x80\x80" "d", {ch(0xF4), ch(0x90), ch(0x80), ch(0x80), ch('d')}},
      {"invalid byte", "\xff" "e", {ch(0xFF), ch('e')}},
      {"lead then a whole character", "\xc3\xc3\xa4", {ch(0xC3), ch(0x84)}},
      {"cut off at the end", "a\xe2\x94", {ch('a'), ch(0xE2), ch(0x94)}},
  }, kStream);
}

TEST(KeyDecoderKitty, KeyEvents) {
  // The parameters are the key with its shifted form, the modifiers with the event, and the text.
  // Text wins when it is there; otherwise Shift takes the shifted form, as 49:33 gives the
  // exclamation mark, or else the capital letter. Caps lock adds 64 and num lock 128 to the
  // modifiers, so 69 is 1 + 4 + 64, Ctrl with caps lock, and must still be a break. Event 2 is a
  // repeat and 3 a release.
  check_cases({
      {"text key with text", "\x1b[97;;97u", {ch('a')}},
      {"text key without text", "\x1b[97u", {ch('a')}},
      {"Shift by text", "\x1b[97;2;65u", {ch('A')}},
      {"Shift by shifted key", "\x1b[49:33;2u", {ch('!')}},
      {"Shift with neither", "\x1b[97;2u", {ch('A')}},
      {"caps lock shows in the text", "\x1b[97;65;65u", {ch('A')}},
      {"num lock changes nothing", "\x1b[97;129;97u", {ch('a')}},
      {"a umlaut", "\x1b[228;;228u", {ch(0x84)}},
      {"text with no key", "\x1b[0;;97:98u", {ch('a'), ch('b')}},
      {"text outside code page 437", "\x1b[8364;;8364u", {k(Kind::silent)}},
      {"repeat and release", "\x1b[97;1:2;97u\x1b[97;1:3u", {repeated(ch('a')), released(ch('a'))}},
      {"Enter, Ctrl+Enter", "\x1b[13u\x1b[13;5u", {k(Kind::enter), k(Kind::insert_off)}},
      {"Tab, Shift+Tab", "\x1b[9u\x1b[9;2u", {k(Kind::tab), k(Kind::beep)}},
      {"Backspace, Ctrl+Backspace", "\x1b[127u\x1b[127;5u", {k(Kind::backspace), ch(127)}},
      {"Esc press and release", "\x1b[27u\x1b[27;1:3u",
       {k(Kind::clear_line), released(k(Kind::clear_line))}},
      {"Ctrl+C, Ctrl+Shift+C, Ctrl+C with caps lock", "\x1b[99;5u\x1b[99;6u\x1b[99;69u",
       {k(Kind::break_key), k(Kind::break_key), k(Kind::break_key)}},
      {"Ctrl+T, Ctrl+A, Ctrl+M, Ctrl+J", "\x1b[116;5u\x1b[97;5u\x1b[109;5u\x1b[106;5u",
       {k(Kind::key_bar), ch(1), k(Kind::enter), k(Kind::insert_off)}},
      {"Ctrl+[ Ctrl+] Ctrl+backslash", "\x1b[91;5u\x1b[93;5u\x1b[92;5u",
       {k(Kind::clear_line), k(Kind::left), k(Kind::right)}},
      {"Ctrl+2 Ctrl+6 Ctrl+minus beep, Ctrl+1 does not", "\x1b[50;5u\x1b[54;5u\x1b[45;5u\x1b[49;5u",
       {k(Kind::beep), k(Kind::beep), k(Kind::beep), k(Kind::silent)}},
      {"Alt+a Alt+0 Alt+minus Alt+equals", "\x1b[97;3u\x1b[48;3u\x1b[45;3u\x1b[61;3u",
       {k(Kind::beep), k(Kind::beep), k(Kind::beep), k(Kind::beep)}},
      {"Alt+comma, Ctrl+Alt+a, Super+a", "\x1b[44;3u\x1b[97;7u\x1b[97;9u",
       {k(Kind::silent), k(Kind::silent), k(Kind::silent)}},
      {"Shift alone, pressed and released", "\x1b[57441;2u\x1b[57441;1:3u",
       {k(Kind::modifier), released(k(Kind::modifier))}},
      {"Ctrl alone, caps lock key", "\x1b[57442;5u\x1b[57358;65u", {k(Kind::modifier), k(Kind::modifier)}},
      {"Ctrl+Pause, Pause", "\x1b[57362;5u\x1b[57362u", {k(Kind::break_key), k(Kind::silent)}},
      {"Ctrl+PrtSc", "\x1b[57361;5u", {k(Kind::beep)}},
      {"F1 and Shift+F1", "\x1b[P\x1b[1;2P", {k(Kind::silent), k(Kind::beep)}},
      {"F3 and Ctrl+F3", "\x1b[13~\x1b[13;5~", {k(Kind::silent), k(Kind::beep)}},
      {"F13", "\x1b[57376u", {k(Kind::silent)}},
      {"Left released, Ctrl+Left pressed", "\x1b[1;1:3D\x1b[1;5:1D",
       {released(k(Kind::left)), k(Kind::word_left)}},
      {"PgUp repeated, Del released", "\x1b[5;1:2~\x1b[3;1:3~",
       {repeated(k(Kind::beep)), released(k(Kind::del))}},
      {"keypad 1 by text and without", "\x1b[57400;;49u\x1b[57400u", {ch('1'), ch('1')}},
      {"keypad Enter, Ctrl+keypad Enter", "\x1b[57414u\x1b[57414;5u", {k(Kind::enter), k(Kind::insert_off)}},
      {"keypad Left, keypad Del", "\x1b[57417u\x1b[57426u", {k(Kind::left), k(Kind::del)}},
  }, kKittyKeyboard);
}

TEST(KeyDecoderModifyOtherKeys, KeyEvents) {
  // The sequence is ESC [27; modifier; code ~, so 27;5;13 is Ctrl with code 13, Enter. The code
  // may already carry the Shift: Ctrl+Shift+C comes as 67, the capital, and is a break like 99.
  // The form that ends in u is understood although the kitty protocol is not set up here.
  check_cases({
      {"Ctrl+Enter", "\x1b[27;5;13~", {k(Kind::insert_off)}},
      {"Ctrl+Backspace as DEL and as BS", "\x1b[27;5;127~\x1b[27;5;8~", {ch(127), ch(127)}},
      {"Ctrl+C, Ctrl+Shift+C", "\x1b[27;5;99~\x1b[27;6;67~", {k(Kind::break_key), k(Kind::break_key)}},
      {"Alt+a", "\x1b[27;3;97~", {k(Kind::beep)}},
      {"Shift+Enter, Shift+1", "\x1b[27;2;13~\x1b[27;2;33~", {k(Kind::enter), ch('!')}},
      {"Ctrl+Tab", "\x1b[27;5;9~", {k(Kind::silent)}},
      {"Ctrl+2", "\x1b[27;5;50~", {k(Kind::beep)}},
      {"formatOtherKeys=1 form", "\x1b[13;5u\x1b[116;5u", {k(Kind::insert_off), k(Kind::key_bar)}},
  });
}

// Ctrl+Backspace and Ctrl+H under xterm's modifyOtherKeys: Ctrl+H comes as
// a sequence of its own, Ctrl+Backspace as the byte that Backspace does not
// send; without the mode both bytes are Backspace.
TEST(KeyDecoderModifyOtherKeys, CtrlBackspaceIsToldFromCtrlH) {
  // The cases vary the mode and the byte that the terminal's Backspace sends, because the two
  // together decide what 0x08 and 0x7F mean.
  struct BackspaceCase {
    const char* name;
    bool modify_other_keys;
    unsigned char backspace;  // what the terminal's Backspace sends
    std::string bytes;
    Keys keys;
  } cases[] = {
      {"xterm: DEL, BS, Ctrl+H", true, 0x7F, "\x7f\b\x1b[27;5;104~",
       {k(Kind::backspace), ch(127), k(Kind::backspace)}},
      {"Backspace sends BS: BS, DEL", true, 0x08, "\b\x7f", {k(Kind::backspace), ch(127)}},
      {"Ctrl+Backspace as a sequence", true, 0x7F, "\x1b[27;5;8~\x1b[27;5;127~", {ch(127), ch(127)}},
      {"Ctrl+Alt+H, Ctrl+Shift+H", true, 0x7F, "\x1b[27;7;104~\x1b[27;6;72~",
       {k(Kind::silent), k(Kind::backspace)}},
      {"other control codes stay", true, 0x7F, "\x01\t\r", {ch(1), k(Kind::tab), k(Kind::enter)}},
      {"without the mode BS is Backspace", false, 0x7F, "\b\x7f",
       {k(Kind::backspace), k(Kind::backspace)}},
  };
  for (const BackspaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    // With the mode on, the byte given here is Backspace and the other one of the pair is
    // Ctrl+Backspace, code 127. If Backspace sends 0x7F, then 0x08 is code 127; if it sends 0x08,
    // then 0x7F is. With the mode off the second argument changes nothing in these cases.
    decoder.set_modify_other_keys(c.modify_other_keys, c.backspace);
    decoder.feed(c.bytes, 0);
    decoder.finish();
    EXPECT_EQ(drain_keys(decoder), c.keys);
  }
}

TEST(KeyDecoderStream, BytesStandForKeys) {
  // A stream holds no escape sequences, so ESC is a key at once and the bytes after it are plain
  // characters. Each line end counts once: the LF in CR LF adds nothing, not even with a NUL
  // between them, while CR CR LF is two Enters. Characters without a code are skipped here, where
  // a terminal gives a silent key. The strings with a NUL need their length spelt out.
  check_cases({
      {"line ended by CR", "ab\r", {ch('a'), ch('b'), k(Kind::enter)}},
      {"CR LF is one Enter", "a\r\nb", {ch('a'), k(Kind::enter), ch('b')}},
      {"LF alone is Enter", "a\nb\n", {ch('a'), k(Kind::enter), ch('b'), k(Kind::enter)}},
      {"empty LF lines", "\n\n", {k(Kind::enter), k(Kind::enter)}},
      {"CR CR LF", "\r\r\n", {k(Kind::enter), k(Kind::enter)}},
      {"ESC is the Esc key at once", "\x1b[A", {k(Kind::clear_line), ch('['), ch('A')}},
      {"break, backspace, tab", "\x03\b\t", {k(Kind::break_key), k(Kind::backspace), k(Kind::tab)}},
      {"Ctrl+T, Ctrl+A", "\x14\x01", {k(Kind::key_bar), ch(1)}},
      {"NUL is ignored", std::string("\0a", 2), {ch('a')}},
      {"CR NUL LF is one Enter", std::string("a\r\0\nb", 5), {ch('a'), k(Kind::enter), ch('b')}},
      {"DEL is the code 127", "\x7f", {ch(127)}},
      {"a umlaut", "\xc3\xa4", {ch(0x84)}},
      {"euro sign is ignored", "\xe2\x82\xac", {}},
  }, kStream);
}

TEST(KeyDecoderStream, LineFeedAfterCarriageReturnAcrossFeeds) {
  KeyDecoder decoder(InputSource::stream);
  decoder.feed("1\r", 0);
  // The decoder has to remember the CR from the feed before, however late the next one comes. The
  // first LF completes that line end and gives nothing; the second follows the 2 and is an Enter.
  decoder.feed("\n2\n", 5000);
  EXPECT_EQ(drain_keys(decoder), (Keys{ch('1'), k(Kind::enter), ch('2'), k(Kind::enter)}));
}

TEST(KeyDecoderStream, NeverWaitsOnTheClock) {
  KeyDecoder decoder(InputSource::stream);
  decoder.feed("\xc3", 0);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  // Must do nothing: the lone C3 stays held back, and the A4 that comes later still joins it to
  // code 0x84.
  decoder.expire(100000);
  decoder.feed("\xa4", 200000);
  EXPECT_EQ(drain_keys(decoder), Keys{ch(0x84)});
  decoder.feed("\xe2\x94", 300000);
  decoder.expire(400000);
  // Both bytes are still held back here, since a third could complete the character, so there is
  // no key yet although expire has been called.
  EXPECT_EQ(drain_keys(decoder), Keys{});
  // Cut off by the end of the input: not UTF-8, so code page 437.
  decoder.finish();
  EXPECT_EQ(drain_keys(decoder), (Keys{ch(0xE2), ch(0x94)}));
}

TEST(KeyDecoderSplit, EveryCutAcrossTwoFeedsDecodesAlike) {
  // Inputs of each kind that can be cut in the middle: key sequences, UTF-8, mouse reports,
  // answers and strings that only look like one. Many end in a letter that has to survive the cut.
  const std::vector<std::string> inputs = {
      "\x1b[1;5D",           "\x1bOP",           "\x1b[97;2;65u", "\xe2\x94\x80x",
      "\x1b\x1b[11~",        "\x1b[[A",          "\x1b" "a",      "\x1b[27;5;13~",
      "a\x1b[?64;1cb",       "\x1bP1$r2 q\x1b\\c", "\x1b]0;t\x1b\\d", "\xf0\x9f\x98\x80",
      "\x1b[M !!x",          "\x1bP1$r2\x1b[Dx",      "\x1b]12;rgb:ff/80/00\x07e",
      "\x1bP>|foot(1.13)\x1b\\f"};
  for (const DecoderSetup& setup : {DecoderSetup{}, kExpectingReplies}) {
    for (const std::string& input : inputs) {
      // The uncut string is the measure, so this test checks that both ways agree and not which
      // keys are right; the tables above do that.
      KeyDecoder whole = decoder_for(setup);
      whole.feed(input, 0);
      whole.finish();
      const Keys keys = drain_keys(whole);
      const Reports reports = drain_reports(whole);
      // The cut runs from 1 to one less than the length, so neither part is ever empty.
      for (std::size_t cut = 1; cut < input.size(); ++cut) {
        // PrintToString spells out the control bytes, so the trace of a failure can be read and
        // does not act on the terminal that shows it.
        SCOPED_TRACE(testing::PrintToString(input) + " cut at " + std::to_string(cut) +
                     (setup.expect_replies ? ", replies expected" : ""));
        KeyDecoder split = decoder_for(setup);
        split.feed(input.substr(0, cut), 0);
        // The last millisecond in which an ESC at the end of the first part still waits. One more
        // and it would settle as the Esc key, and the two results would rightly differ.
        split.feed(input.substr(cut), kEscapeTimeoutMs - 1);
        split.finish();
        EXPECT_EQ(drain_keys(split), keys);
        EXPECT_EQ(drain_reports(split), reports);
      }
    }
  }
}

TEST(KeyDecoderTimeout, LoneEscSettlesAtTheDeadline) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("\x1b", 100);
  EXPECT_FALSE(decoder.has_key());
  EXPECT_EQ(decoder.deadline(), 100 + kEscapeTimeoutMs);
  // One millisecond before the deadline nothing may happen; at the deadline itself the ESC
  // settles, so the limit is inclusive. Afterwards nothing is held back and the deadline is gone
  // again.
  decoder.expire(100 + kEscapeTimeoutMs - 1);
  EXPECT_FALSE(decoder.has_key());
  decoder.expire(100 + kEscapeTimeoutMs);
  EXPECT_EQ(drain_keys(decoder), Keys{k(Kind::clear_line)});
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoderTimeout, ALoneEscWaitsAHundredMilliseconds) {
  // A slow link (ssh) splits a sequence: Left as ESC, then "[D" 60 ms later,
  // is still Left; 100 ms after the ESC alone it is the Esc key.
  const struct {
    // The gaps are written as numbers and not by way of kEscapeTimeoutMs, so this test fails when
    // the constant is changed and the others, which follow it, do not.
    std::int64_t gap_ms;
    Keys keys;
  } cases[] = {
      {60, {k(Kind::left)}},
      {99, {k(Kind::left)}},
      {100, {k(Kind::clear_line), ch('['), ch('D')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap_ms);
    KeyDecoder decoder;
    decoder.feed("\x1b", 1000);
    // Called before the feed and with the same time, so at a gap of 100 the ESC is already a key
    // when the bracket arrives, and the bracket and the D are plain characters.
    decoder.expire(1000 + c.gap_ms);
    decoder.feed("[D", 1000 + c.gap_ms);
    EXPECT_EQ(drain_keys(decoder), c.keys);
  }
}

// ESC and a control code within the timeout is Alt with that key; the Esc
// key and, later, a control code are two keys.
TEST(KeyDecoderTimeout, EscThenAControlCodeLaterIsTwoKeys) {
  // The gap alone makes the difference: CR after 99 ms is Alt+Enter, one silent key, and after 100
  // ms it is Enter behind the Esc key.
  const struct {
    std::string later;
    std::int64_t gap_ms;
    Keys keys;
  } cases[] = {
      {"\r", kEscapeTimeoutMs - 1, {k(Kind::silent)}},
      {"\r", kEscapeTimeoutMs, {k(Kind::clear_line), k(Kind::enter)}},
      {"\x7f", kEscapeTimeoutMs, {k(Kind::clear_line), k(Kind::backspace)}},
      {"\x03", kEscapeTimeoutMs, {k(Kind::clear_line), k(Kind::break_key)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap_ms);
    KeyDecoder decoder;
    decoder.feed("\x1b", 1000);
    // There is no expire here, so feed has to settle the overdue ESC by its own time before it
    // looks at the new byte.
    decoder.feed(c.later, 1000 + c.gap_ms);
    EXPECT_EQ(drain_keys(decoder), c.keys);
  }
}

TEST(KeyDecoderTimeout, ByteAfterTheDeadlineIsAKeyOfItsOwn) {
  KeyDecoder late;
  late.feed("\x1b", 100);
  late.feed("a", 100 + kEscapeTimeoutMs);  // no expire() call in between
  EXPECT_EQ(drain_keys(late), (Keys{k(Kind::clear_line), ch('a')}));

  KeyDecoder in_time;
  in_time.feed("\x1b", 100);
  in_time.feed("a", 100 + kEscapeTimeoutMs - 1);
  // One millisecond earlier the same two bytes are a single key, Alt+a, which beeps.
  EXPECT_EQ(drain_keys(in_time), Keys{k(Kind::beep)});
}

TEST(KeyDecoderTimeout, DeadlineCountsFromTheLastByte) {
  KeyDecoder decoder;
  decoder.feed("\x1b[", 0);
  decoder.feed("1", 30);
  // Each byte starts the wait afresh. Counted from the first feed, the deadline would be 100, and
  // the rest of the sequence, fed at 129, would come too late to make word_left.
  EXPECT_EQ(decoder.deadline(), 30 + kEscapeTimeoutMs);
  decoder.expire(30 + kEscapeTimeoutMs - 1);
  decoder.feed(";5D", 30 + kEscapeTimeoutMs - 1);
  EXPECT_EQ(drain_keys(decoder), Keys{k(Kind::word_left)});
}

TEST(KeyDecoderTimeout, CutOffSequencesSettle) {
  // `expecting` is set only where the result changes while queries are out; an empty Keys there
  // means that nothing may come out, which is not the same as nullopt, where `keys` holds for both
  // runs.
  struct CutOffCase {
    const char* name;
    std::string bytes;
    Keys keys;
    // While queries are out, where that differs: a terminal's answer cut
    // off by time is dropped whole.
    std::optional<Keys> expecting = std::nullopt;
  } cases[] = {
      {"Esc Esc", "\x1b\x1b", {k(Kind::clear_line), k(Kind::clear_line)}},
      {"three Escs", "\x1b\x1b\x1b", {k(Kind::clear_line), k(Kind::clear_line), k(Kind::clear_line)}},
      {"ESC [ alone is Alt+[", "\x1b[", {k(Kind::silent)}},
      {"ESC O alone is Alt+O", "\x1bO", {k(Kind::beep)}},
      {"CSI with parameters is dropped", "\x1b[1;5", {}},
      {"X10 mouse cut off is dropped", "\x1b[M !", {}},
      // What an answer's start held back.
      {"ESC P alone is Alt+P", "\x1bP", {k(Kind::beep)}},
      {"an answer cut off is Alt+P and keys", "\x1bP1$r2", {k(Kind::beep), ch('1'), ch('$'),
                                                            ch('r'), ch('2')}, Keys{}},
      {"an answer cut off before its ST", "\x1bP0$r\x1b",
       {k(Kind::beep), ch('0'), ch('$'), ch('r'), k(Kind::clear_line)}, Keys{}},
  };
  for (bool expecting : {false, true}) {
    // While queries are out the longer wait for an answer holds for everything held back, a plain
    // ESC included, as the deadline check below shows for each case.
    const std::int64_t timeout = expecting ? kAnswerTimeoutMs : kEscapeTimeoutMs;
    for (const CutOffCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (expecting ? ", queries out" : ""));
      KeyDecoder decoder = decoder_for(expecting ? kExpectingReplies : DecoderSetup{});
      decoder.feed(c.bytes, 0);
      EXPECT_EQ(decoder.deadline(), timeout);
      decoder.expire(timeout - 1);
      // One millisecond before the deadline the bytes must still be held back, so that an answer
      // arriving late but in time can be completed.
      EXPECT_TRUE(decoder.pending());
      decoder.expire(timeout);
      // For ESC P1$r2 this is Alt+P and four characters without queries, and nothing at all while
      // they are out.
      EXPECT_EQ(drain_keys(decoder), expecting && c.expecting ? *c.expecting : c.keys);
      // After the sequence has settled no trace of it may be left, so the x is a plain letter and
      // neither Alt+x nor part of a string.
      decoder.feed("x", timeout);
      EXPECT_EQ(drain_keys(decoder), Keys{ch('x')});
    }
  }
}

TEST(KeyDecoderTimeout, KittyEscNeedsNoWait) {
  KeyDecoder decoder;
  // Under the kitty protocol Esc has a complete sequence with a final byte, so unlike a lone ESC
  // it leaves nothing to wait for and the key is ready at once.
  decoder.feed("\x1b[27u", 0);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(drain_keys(decoder), Keys{k(Kind::clear_line)});
}

TEST(KeyDecoderReports, ComeApartFromKeysInOrder) {
  KeyDecoder decoder = decoder_for(kExpectingReplies);
  // A letter stands before each of the twelve answers, so an answer that ate too much or leaked a
  // byte would show in the letters.
  decoder.feed(
      "a\x1b[?64;1;2;6;9;15;18;21;22c"
      "b\x1bP1$r2 q\x1b\\"
      "c\x1b[?31u"
      "d\x1b[>4;2m"
      "e\x1bP0$r\x1b\\"
      "f\x1bP1$r q\x1b\\"
      "g\x1b[?0u"
      "h\x1b[?2026;2$y"
      "i\x1b[?1;2$y"
      "j\x1b]12;rgb:ffff/8080/0000\x07"
      "k\x1b]10;rgb:00/00/00\x1b\\"
      "l\x1bP>|kitty(0.26.5)\x1b\\",
      0);
  EXPECT_EQ(drain_keys(decoder), (Keys{ch('a'), ch('b'), ch('c'), ch('d'), ch('e'), ch('f'),
                                       ch('g'), ch('h'), ch('i'), ch('j'), ch('k'), ch('l')}));
  using R = TerminalReport::Kind;
  // Eleven reports for twelve answers: the one for mode 1, after the i, gives neither a report nor
  // a key, while the one for mode 2026 becomes synchronized_output. The value of the device
  // attributes is their first number, 64, and the rest is not kept here.
  EXPECT_EQ(drain_reports(decoder),
            (Reports{{R::device_attributes, 64}, {R::cursor_style, 2}, {R::kitty_flags, 31},
                     {R::modify_other_keys, 2}, {R::other, 0}, {R::cursor_style, 0},
                     {R::kitty_flags, 0},
                     {R::synchronized_output, 2}, {R::cursor_color, 0, "rgb:ffff/8080/0000"},
                     {R::foreground_color, 0, "rgb:00/00/00"},
                     {R::terminal_version, 0, "kitty(0.26.5)"}}));
}

}  // namespace
}  // namespace terminal
