// The character set a terminal is written and read in, as the locale names
// it: code page 437's glyphs as that set's bytes (through the terminal's
// alternate character set, or as the nearest ASCII, where the set has no such
// glyph), and typed bytes as characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// The character sets the game writes and reads in.
enum class CharacterSet : std::uint8_t {
  utf8,
  latin1,  // ISO 8859-1
  latin9,  // ISO 8859-15: Latin-1 with the euro sign, Š, š, Ž, ž, Œ, œ and Ÿ
};

// The set that a locale's codeset (nl_langinfo(CODESET): "UTF-8",
// "ISO-8859-1", "ISO-8859-15", in any case, with or without "-" and "_"),
// or nothing for a set that cannot show the story's letters (ä, ö, Ä, Å),
// such as ASCII ("ANSI_X3.4-1968", the C locale's).
std::optional<CharacterSet> character_set_named(std::string_view codeset);

// The codeset that a locale's name gives (language[_territory][.codeset]
// [@modifier]: "fi_FI.ISO-8859-1" gives "ISO-8859-1"); "ANSI_X3.4-1968",
// ASCII, for the C and POSIX locales and an empty name; empty for a name
// that gives none ("fi_FI", whose set only the locale's data knows).
std::string_view codeset_of_locale_name(std::string_view name);

// The line-drawing names of a VT100's alternate character set that code
// page 437's glyphs are drawn with: `q` ─, `x` │, `l` ┌, `k` ┐, `m` └, `j` ┘,
// `t` ├, `u` ┤, `w` ┬, `v` ┴, `n` ┼, `a` ▒, `0` █, `` ` `` ♦, `f` °, `g` ±,
// `y` ≤, `z` ≥, `{` π, `}` £, `~` ·, `+` →, `,` ←, `-` ↑, `.` ↓.
inline constexpr std::string_view kAlternateNames = "qxlkmjtuwvna0`fgyz{}~+,-.";

// What a terminal's entry lists of its alternate character set: for each
// name of kAlternateNames the byte that draws it (0: not listed), from
// `acsc`; `smacs` and `rmacs`, which switch it on and off; `enacs`, which
// makes it ready once at start. Without both switches nothing is listed.
struct AlternateCharacters {
  std::array<char, kAlternateNames.size()> bytes{};
  std::string enter;
  std::string exit;
  std::string enable;

  bool any() const;
};

// The alternate characters of an entry with these capabilities (null:
// absent). A switch with padding ($<n>) or control bytes other than ESC,
// SO and SI counts as absent.
AlternateCharacters alternate_characters(const char* acsc, const char* smacs, const char* rmacs,
                                         const char* enacs);

// The bytes of code page 437's glyph for `code` in `set`, where the set has
// that glyph, else the nearest printable ASCII character (a box's corner as
// `+`, a shade as `#`, ü as `u`).
std::string_view glyph_bytes(CharacterSet set, std::uint8_t code);

// The glyphs of code page 437 as a terminal is sent them: in the set's bytes
// where it has the glyph, else in the terminal's alternate character set,
// each switched on and off around its byte, where its entry lists the
// glyph's line-drawing name, else as the nearest ASCII.
class GlyphEncoder {
 public:
  // UTF-8: every glyph as itself.
  GlyphEncoder() = default;
  GlyphEncoder(CharacterSet set, const AlternateCharacters& alternate);

  std::string_view bytes(std::uint8_t code) const;
  CharacterSet set() const { return set_; }
  // Whether some glyph is drawn in the alternate character set.
  bool uses_alternate() const { return alternate_count_ > 0; }

 private:
  // The most bytes of a switch on, the byte and a switch off.
  static constexpr std::size_t kMaxAlternateBytes = 24;
  struct Composed {
    std::array<char, kMaxAlternateBytes> bytes{};
    std::uint8_t size = 0;
  };

  CharacterSet set_ = CharacterSet::utf8;
  std::uint8_t alternate_count_ = 0;
  // By name of kAlternateNames: the switched byte, or size 0 when the name
  // is not listed.
  std::array<Composed, kAlternateNames.size()> alternate_{};
};

// The character that the byte `byte` (0x80 to 0xFF) stands for in a
// single-byte `set`; nothing for the C1 controls (0x80 to 0x9F), which type
// no character.
std::optional<char32_t> code_point_of_byte(CharacterSet set, unsigned char byte);

// A transcript's text (UTF-8 glyphs and control codes, lines ended by CR LF)
// in `set`, each line ended by LF alone when `line_feed_alone`: a terminal
// whose output processing turns LF into CR LF (ONLCR) would otherwise show
// CR CR LF.
std::string transcript_bytes(std::string_view utf8, CharacterSet set, bool line_feed_alone);

}  // namespace terminal
