// The locale's character set: glyphs as its bytes (with the terminal's
// line-drawing set or the nearest ASCII where it lacks one), typed bytes as
// characters, transcripts and their line ends.
#include "terminal/character_set.h"

#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "console/keys.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"
#include "vterm_screen.h"

namespace {

using terminal::alternate_characters;
using terminal::AlternateCharacters;
using terminal::CharacterSet;
using terminal::GlyphEncoder;

// xterm's and the VT100's entries as infocmp shows them (acsc cut to what
// the cases use), and one whose switch needs padding.
const AlternateCharacters kXterm = alternate_characters("``aaffggjjkkllmmnnqqttuuvvwwxx", "\x1b(0", "\x1b(B", nullptr);
const AlternateCharacters kVt100 = alternate_characters("jjkkllmmnnqqttuuvvwwxx", "\x0e", "\x0f", "\x1b(B\x1b)0");
const AlternateCharacters kPadded = alternate_characters("qqxx", "\x0e$<2>", "\x0f", nullptr);
const AlternateCharacters kNone;

TEST(CharacterSetTest, CodesetNames) {
  struct Case {
    const char* codeset;
    std::optional<CharacterSet> set;
  };
  const Case cases[] = {
      {"UTF-8", CharacterSet::utf8},           {"utf8", CharacterSet::utf8},
      {"ISO-8859-1", CharacterSet::latin1},    {"iso88591", CharacterSet::latin1},
      {"ISO_8859-1", CharacterSet::latin1},    {"ISO-8859-15", CharacterSet::latin9},
      {"ANSI_X3.4-1968", std::nullopt},        {"KOI8-R", std::nullopt},
      {"ISO-8859-5", std::nullopt},            {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::character_set_named(c.codeset), c.set) << c.codeset;
}

TEST(CharacterSetTest, CodesetsOfLocaleNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"fi_FI.ISO-8859-1", "ISO-8859-1"}, {"de_DE.iso885915@euro", "iso885915"},
      {"C.UTF-8", "UTF-8"},               {"en_US.utf8", "utf8"},
      {"C", "ANSI_X3.4-1968"},            {"POSIX", "ANSI_X3.4-1968"},
      {"", "ANSI_X3.4-1968"},             {"fi_FI", ""},
      {"fi_FI@euro", ""},
  };
  for (const auto& [name, codeset] : cases) EXPECT_EQ(terminal::codeset_of_locale_name(name), codeset) << name;
}

TEST(CharacterSetTest, GlyphsInEachSet) {
  struct Case {
    const char* what;
    CharacterSet set;
    const AlternateCharacters* alternate;
    std::uint8_t code;
    std::string bytes;
  };
  const Case cases[] = {
      {"ä in Latin-1", CharacterSet::latin1, &kNone, 0x84, "\xe4"},
      {"Å in Latin-9", CharacterSet::latin9, &kNone, 0x8F, "\xc5"},
      {"ö in UTF-8", CharacterSet::utf8, &kXterm, 0x94, "\xc3\xb6"},
      {"a letter", CharacterSet::latin1, &kXterm, 'K', "K"},
      {"code 0, a blank", CharacterSet::latin1, &kNone, 0, " "},
      {"¼ in Latin-1", CharacterSet::latin1, &kNone, 0xAC, "\xbc"},
      {"¼ where Latin-9 has œ", CharacterSet::latin9, &kNone, 0xAC, "?"},
      {"° from the set, not the line drawing", CharacterSet::latin1, &kXterm, 0xF8, "\xb0"},
      {"─ through xterm's line drawing", CharacterSet::latin1, &kXterm, 0xC4, "\x1b(0q\x1b(B"},
      {"╔ as ┌ through SO and SI", CharacterSet::latin9, &kVt100, 0xC9, "\x0el\x0f"},
      {"▒ where the entry lists no board", CharacterSet::latin1, &kVt100, 0xB1, "#"},
      {"─ with a padded switch", CharacterSet::latin1, &kPadded, 0xC4, "-"},
      {"┼ without an alternate set", CharacterSet::latin1, &kNone, 0xC5, "+"},
      {"ü as u", CharacterSet::latin1, &kNone, 0x81, "\xfc"},
      {"π as p", CharacterSet::latin1, &kNone, 0xE3, "p"},
      {"☺ as o", CharacterSet::latin1, &kNone, 1, "o"},
      {"the house as ^", CharacterSet::latin1, &kNone, 127, "^"},
  };
  for (const Case& c : cases) {
    const GlyphEncoder glyphs(c.set, *c.alternate);
    EXPECT_EQ(std::string(glyphs.bytes(c.code)), c.bytes) << c.what;
  }
  EXPECT_FALSE(kPadded.any());
  EXPECT_EQ(kVt100.enable, "\x1b(B\x1b)0");
  EXPECT_TRUE(GlyphEncoder(CharacterSet::latin1, kXterm).uses_alternate());
  EXPECT_FALSE(GlyphEncoder(CharacterSet::utf8, kXterm).uses_alternate());
  EXPECT_FALSE(GlyphEncoder(CharacterSet::latin1, kNone).uses_alternate());
}

// Every glyph in a single-byte set is a printable byte of it or a switched
// line-drawing byte: never a C1 control, never UTF-8.
TEST(CharacterSetTest, EveryGlyphIsOneShownCharacter) {
  for (CharacterSet set : {CharacterSet::latin1, CharacterSet::latin9}) {
    const GlyphEncoder glyphs(set, kNone);
    for (int code = 0; code < 256; ++code) {
      const std::string_view bytes = glyphs.bytes(static_cast<std::uint8_t>(code));
      ASSERT_EQ(bytes.size(), 1u) << code;
      const auto byte = static_cast<unsigned char>(bytes[0]);
      EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || byte >= 0xA0) << code;
    }
  }
}

TEST(CharacterSetTest, TypedBytes) {
  EXPECT_EQ(terminal::code_point_of_byte(CharacterSet::latin1, 0xE4), U'\u00E4');
  EXPECT_EQ(terminal::code_point_of_byte(CharacterSet::latin9, 0xA4), U'\u20AC');
  EXPECT_EQ(terminal::code_point_of_byte(CharacterSet::latin9, 0xC5), U'\u00C5');
  EXPECT_EQ(terminal::code_point_of_byte(CharacterSet::latin1, 0x9B), std::nullopt);
}

// What a Latin-1 terminal's keys (and a Latin-1 stream) give: ä, ö and Å as
// their code page 437 codes, C1 bytes and ¤ (no such code) as no character,
// Alt+ä as in UTF-8.
TEST(CharacterSetTest, DecoderReadsTheSet) {
  for (terminal::InputSource source : {terminal::InputSource::terminal, terminal::InputSource::stream}) {
    terminal::KeyDecoder decoder(source);
    decoder.set_character_set(CharacterSet::latin1);
    decoder.feed("\xe4\xf6\x9b\xc5\xa4x", 0);
    decoder.finish();
    std::string codes;
    while (std::optional<console::Key> key = decoder.next_key()) {
      if (key->kind == console::KeyKind::character) codes += static_cast<char>(key->code);
    }
    EXPECT_EQ(codes, console::cp437_from_utf8("äöÅx"));
  }
  // Alt with ä is the key it is when typed in UTF-8.
  terminal::KeyDecoder latin1;
  latin1.set_character_set(CharacterSet::latin1);
  latin1.feed("\x1b\xe4", 0);
  terminal::KeyDecoder utf8;
  utf8.feed("\x1b\xc3\xa4", 0);
  EXPECT_EQ(latin1.next_key(), utf8.next_key());
  EXPECT_FALSE(latin1.has_key());
}

TEST(CharacterSetTest, Transcripts) {
  const std::string text = "Pääsit läpi!\r\n? \r\n";
  EXPECT_EQ(terminal::transcript_bytes(text, CharacterSet::utf8, false), text);
  EXPECT_EQ(terminal::transcript_bytes(text, CharacterSet::utf8, true), "Pääsit läpi!\n? \n");
  EXPECT_EQ(terminal::transcript_bytes(text, CharacterSet::latin9, false), "P\xe4\xe4sit l\xe4pi!\r\n? \r\n");
  EXPECT_EQ(terminal::transcript_bytes("\xe2\x94\x80\r", CharacterSet::latin1, true), "-\r");
}

}  // namespace

namespace {

// A frame in Latin-1 on an xterm: the letters as its bytes, the box through
// the line-drawing set (double lines as single ones), read back by libvterm
// as a Latin-1 terminal shows them; every glyph leaves the terminal in its
// own set, so the cell after a box glyph is a letter again.
TEST(CharacterSetTest, FrameInLatin1WithLineDrawing) {
  const AlternateCharacters xterm =
      alternate_characters("jjkkllmmnnqqttuuvvwwxx", "\x1b(0", "\x1b(B", nullptr);
  terminal::Renderer renderer(25, 80);
  renderer.set_glyphs(GlyphEncoder(CharacterSet::latin1, xterm));
  console::Screen screen;
  screen.print_line(console::cp437_from_utf8("╔═╗äö"));
  screen.print_line(console::cp437_from_utf8("║x│Å ▒"));
  const std::string bytes = renderer.frame(screen);
  EXPECT_EQ(bytes.find('\xc3'), std::string::npos) << "UTF-8 in a Latin-1 frame";
  testterm::VtScreen vt(25, 80);
  vt.feed(testterm::utf8_from_latin1(bytes));
  EXPECT_EQ(vt.row_text(1), "┌─┐äö");
  EXPECT_EQ(vt.row_text(2), "│x│Å #");
}

// A glyph costs the bytes it is sent as: on a terminal that moves only by
// CUP, an unchanged line-drawing glyph between two changed letters is passed
// over by a move (6 bytes), not sent again between its switches (7 bytes),
// though its UTF-8 (3 bytes) would be cheaper than the move.
TEST(CharacterSetTest, AGlyphCostsItsSwitches) {
  terminal::TerminalCapabilities capabilities;
  terminal::DrawingCapabilities& can = capabilities.drawing;
  can.column_moves = can.row_moves = can.forward_moves = can.backward_moves = false;
  can.up_moves = can.down_moves = can.backspace = can.line_feed = can.reverse_index = false;
  terminal::Renderer renderer(25, 80);
  renderer.set_capabilities(capabilities);
  renderer.set_glyphs(GlyphEncoder(CharacterSet::latin1, kXterm));
  console::Screen screen;
  screen.print_line(console::cp437_from_utf8("a─b"));
  testterm::VtScreen vt(25, 80);
  vt.feed(testterm::utf8_from_latin1(renderer.frame(screen)));
  screen.cursor_row = 1;
  screen.cursor_column = 1;
  screen.put_char('c');
  screen.cursor_column = 3;
  screen.put_char('d');
  const std::string bytes = renderer.frame(screen);
  EXPECT_EQ(bytes.find("\x1b(0"), std::string::npos) << "the unchanged glyph sent again";
  vt.feed(testterm::utf8_from_latin1(bytes));
  EXPECT_EQ(vt.row_text(1), "c─d");
}

}  // namespace
