/*
 * Turns code page 437 codes into the bytes of a terminal's character set, and reads typed bytes
 * and transcript text in those sets. For a single-byte set the choices come in a fixed order:
 * direct_byte for a glyph the set has, then, in GlyphEncoder alone, a switched alternate
 * character, then nearest_ascii, which has an answer for every code. codeset_of_locale_name yields
 * a name that character_set_named can map to a set, and alternate_characters filters a terminal's
 * capabilities into the record a GlyphEncoder is built from. One-byte results are views into the
 * constant kBytes, so they stay valid without an owner.
 */
#include "terminal/character_set.h"

#include <cstring>

#include "console/cp437.h"

namespace terminal {

namespace {

// Every byte value, so that a glyph of one byte can be handed out as a view.
constexpr std::array<char, 256> make_bytes() {
  std::array<char, 256> bytes{};
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
  for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return bytes;
}
constexpr std::array<char, 256> kBytes = make_bytes();

std::string_view one_byte(unsigned char byte) { return std::string_view(&kBytes[byte], 1); }

// The nearest printable ASCII character of each glyph outside ASCII: codes 0
// to 31, then 128 to 255 (127, the house, is `^`).
constexpr std::string_view kAsciiLow = " oo****.#o#oo***><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?" "?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "asGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
// nearest_ascii indexes both tables unchecked, so their lengths must cover its ranges exactly.
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

char nearest_ascii(std::uint8_t code) {
  if (code < 32) return kAsciiLow[code];
  if (code == 127) return '^';
  if (code < 127) return static_cast<char>(code);
  return kAsciiHigh[code - 128];
}

// The line-drawing name (of kAlternateNames) that draws code page 437's
// glyph `code` best, or 0: double and mixed lines as single ones, every
// shade as the checkerboard.
char alternate_name(std::uint8_t code) {
  // Callers look the result up in kAlternateNames without checking for a miss, so a name returned
  // here must be in that list. The full block's '0' is a character and not the 0 that means no
  // name.
  switch (code) {
    case 0xC4: case 0xCD: return 'q';
    case 0xB3: case 0xBA: return 'x';
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return 'n';
    case 0xB0: case 0xB1: case 0xB2: return 'a';
    case 0xDB: return '0';
    case 0x04: return '`';
    case 0xF8: return 'f';
    case 0xF1: return 'g';
    case 0xF3: return 'y';
    case 0xF2: return 'z';
    case 0xE3: return '{';
    case 0x9C: return '}';
    case 0x07: case 0xF9: case 0xFA: return '~';
    case 0x1A: return '+';
    case 0x1B: return ',';
    case 0x18: return '-';
    case 0x19: return '.';
    default: return 0;
  }
}

// Whether Latin-9 puts another character at this Latin-1 byte.
bool latin9_differs(unsigned char byte) {
  switch (byte) {
    case 0xA4: case 0xA6: case 0xA8: case 0xB4: case 0xB8: case 0xBC: case 0xBD: case 0xBE: return true;
    default: return false;
  }
}

// The byte of code page 437's glyph `code` in a single-byte set, if it has it.
std::optional<unsigned char> direct_byte(CharacterSet set, std::uint8_t code) {
  if (code == 0) return ' ';
  const char32_t glyph = console::cp437_glyph(code);
  if (glyph >= 0x20 && glyph < 0x7F) return static_cast<unsigned char>(glyph);
  // Code points 0x7F to 0x9F are controls, and those above 0xFF do not fit a byte. From 0xA0 on, a
  // Latin-1 byte equals its code point: ü, code 0x81, is U+00FC and gives 0xFC.
  if (glyph < 0xA0 || glyph > 0xFF) return std::nullopt;
  const auto byte = static_cast<unsigned char>(glyph);
  // ¼, code 0xAC, is U+00BC, but Latin-9 has Œ at 0xBC, so the caller must fall back.
  if (set == CharacterSet::latin9 && latin9_differs(byte)) return std::nullopt;
  return byte;
}

// A switch of the alternate character set that can be sent as it is: no
// padding, which only tputs() knows, and no control byte but ESC, SO and SI.
bool usable_switch(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 10 || bytes.find("$<") != std::string_view::npos) return false;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 on are negative and fail the lower bound; where it is
    // unsigned they fail the upper one.
    if (c != '\x1b' && c != '\x0e' && c != '\x0f' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// A string_view must not be built from a null pointer, so an absent capability becomes an empty
// view.
std::string_view text_or_empty(const char* text) { return text == nullptr ? std::string_view() : text; }

// Normalises a codeset's name for comparing: upper case, without "-" and "_".
std::string normalised(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace

std::optional<CharacterSet> character_set_named(std::string_view codeset) {
  const std::string name = normalised(codeset);
  if (name == "UTF8") return CharacterSet::utf8;
  if (name == "ISO88591" || name == "LATIN1") return CharacterSet::latin1;
  if (name == "ISO885915" || name == "LATIN9") return CharacterSet::latin9;
  return std::nullopt;
}

std::string_view codeset_of_locale_name(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX") return "ANSI_X3.4-1968";
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view codeset = name.substr(dot + 1);
  // Without an @ the find gives npos and substr keeps the whole rest; "de_DE.ISO-8859-15@euro"
  // gives "ISO-8859-15". The view points into the caller's name.
  return codeset.substr(0, codeset.find('@'));
}

bool AlternateCharacters::any() const {
  for (const char byte : bytes) {
    if (byte != 0) return true;
  }
  return false;
}

AlternateCharacters alternate_characters(const char* acsc, const char* smacs, const char* rmacs,
                                         const char* enacs) {
  AlternateCharacters alternate;
  const std::string_view enter = text_or_empty(smacs);
  const std::string_view exit = text_or_empty(rmacs);
  const std::string_view enable = text_or_empty(enacs);
  // Both switches are required, while enacs may be absent but must be usable if present. One bad
  // switch leaves the whole record empty.
  if (!usable_switch(enter) || !usable_switch(exit) || (!enable.empty() && !usable_switch(enable))) {
    return alternate;
  }
  const std::string_view pairs = text_or_empty(acsc);
  // acsc is a run of pairs, name then byte. An odd last character is ignored, names outside
  // kAlternateNames are skipped, and a repeated name keeps its last byte.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const std::size_t name = kAlternateNames.find(pairs[i]);
    if (name != std::string_view::npos) alternate.bytes[name] = pairs[i + 1];
  }
  // The switches are filled in only when some name is listed, so an empty enter also tells that
  // there is nothing to draw with.
  if (!alternate.any()) return alternate;
  alternate.enter = enter;
  alternate.exit = exit;
  alternate.enable = enable;
  return alternate;
}

std::string_view glyph_bytes(CharacterSet set, std::uint8_t code) {
  if (set == CharacterSet::utf8) return console::cp437_glyph_utf8(code);
  if (const std::optional<unsigned char> byte = direct_byte(set, code)) return one_byte(*byte);
  return one_byte(static_cast<unsigned char>(nearest_ascii(code)));
}

GlyphEncoder::GlyphEncoder(CharacterSet set, const AlternateCharacters& alternate) : set_(set) {
  if (set_ == CharacterSet::utf8 || alternate.enter.empty() || alternate.exit.empty()) return;
  const std::size_t switches = alternate.enter.size() + alternate.exit.size();
  // Keeps the copies below inside Composed::bytes. Switches accepted by usable_switch have at most
  // 10 bytes each, so they need 10 + 1 + 10 = 21 of the 24.
  if (switches + 1 > kMaxAlternateBytes) return;
  for (std::size_t name = 0; name < kAlternateNames.size(); ++name) {
    if (alternate.bytes[name] == 0) continue;
    Composed& composed = alternate_[name];
    std::memcpy(composed.bytes.data(), alternate.enter.data(), alternate.enter.size());
    composed.bytes[alternate.enter.size()] = alternate.bytes[name];
    std::memcpy(composed.bytes.data() + alternate.enter.size() + 1, alternate.exit.data(), alternate.exit.size());
    composed.size = static_cast<std::uint8_t>(switches + 1);
  }
  for (int code = 0; code < 256; ++code) {
    const auto glyph = static_cast<std::uint8_t>(code);
    // Counts only codes that bytes() would really draw by switching, so this must test in the same
    // order: in Latin-1 the degree sign is a direct byte and does not count.
    if (direct_byte(set_, glyph)) continue;
    const char name = alternate_name(glyph);
    if (name != 0 && alternate_[kAlternateNames.find(name)].size > 0) ++alternate_count_;
  }
}

std::string_view GlyphEncoder::bytes(std::uint8_t code) const {
  if (set_ == CharacterSet::utf8) return console::cp437_glyph_utf8(code);
  if (const std::optional<unsigned char> byte = direct_byte(set_, code)) return one_byte(*byte);
  if (const char name = alternate_name(code)) {
    const Composed& composed = alternate_[kAlternateNames.find(name)];
    // This view points into the encoder's own array, so it must not outlive the encoder.
    if (composed.size > 0) return std::string_view(composed.bytes.data(), composed.size);
  }
  return one_byte(static_cast<unsigned char>(nearest_ascii(code)));
}

std::optional<char32_t> code_point_of_byte(CharacterSet set, unsigned char byte) {
  if (byte < 0x80) return byte;
  // In UTF-8 a byte from 0x80 on is only part of a sequence and names no character alone.
  if (byte < 0xA0 || set == CharacterSet::utf8) return std::nullopt;
  if (set == CharacterSet::latin9) {
    // These are the eight bytes of latin9_differs; the two lists must stay in step, or output and
    // input would disagree.
    switch (byte) {
      case 0xA4: return U'\u20AC';
      case 0xA6: return U'\u0160';
      case 0xA8: return U'\u0161';
      case 0xB4: return U'\u017D';
      case 0xB8: return U'\u017E';
      case 0xBC: return U'\u0152';
      case 0xBD: return U'\u0153';
      case 0xBE: return U'\u0178';
      default: break;
    }
  }
  return byte;
}

std::string transcript_bytes(std::string_view utf8, CharacterSet set, bool line_feed_alone) {
  std::string out;
  // Enough for the whole result, since a sequence is either copied or replaced by a single byte.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      // Only a CR directly before LF can be dropped; a lone CR is kept. With line_feed_alone,
      // "a\r\nb" becomes "a\nb".
      const bool line_end = lead == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n';
      if (!(line_end && line_feed_alone)) out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // A glyph: its UTF-8 sequence, at most 3 bytes for code page 437.
    std::size_t length = 1;
    // Continuation bytes are gathered without checking the length the lead byte announces. At
    // least one byte is consumed, so malformed or cut-off text cannot stall the loop.
    while (i + length < utf8.size() && length < 4 &&
           (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80) {
      ++length;
    }
    const std::string_view sequence = utf8.substr(i, length);
    i += length;
    if (set == CharacterSet::utf8) {
      out += sequence;
      continue;
    }
    char codes[4];
    if (console::cp437_from_utf8(sequence, codes) == 1) {
      // Uses glyph_bytes and not a GlyphEncoder, so no switches enter the transcript: ╔ becomes a
      // plain +.
      out += glyph_bytes(set, static_cast<std::uint8_t>(codes[0]));
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace terminal
