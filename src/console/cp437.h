// Code page 437: the glyph of each of its 256 codes, and the way back from
// Unicode, for showing cells on a UTF-8 terminal and for reading typed text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// The Unicode code point of the glyph that code page 437 shows for `code`
// (code 0 shows as a blank, 1 as a smiling face, 127 as a house, 255 as a
// no-break space).
char32_t cp437_glyph(std::uint8_t code);

// The UTF-8 bytes of the glyph for `code`: 1 to 3 bytes, with no terminator.
std::string_view cp437_glyph_utf8(std::uint8_t code);

// The code page 437 code whose glyph is `code_point`, or nothing when the code
// page has no such character. Codes 32 to 126 map to themselves; the control
// range is never returned for a code point below 32.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

// Converts a whole UTF-8 text to code page 437 codes. Characters the code
// page does not hold are dropped. Meant for fixed texts.
std::string cp437_from_utf8(std::string_view utf8);
// The same into `codes`, which holds at least utf8.size() bytes (a code for
// each character is never more than its bytes). Returns the codes' count.
std::size_t cp437_from_utf8(std::string_view utf8, char* codes);

// Converts code page 437 codes to UTF-8 glyphs, as shown on a terminal.
std::string utf8_from_cp437(std::string_view codes);

}  // namespace console
