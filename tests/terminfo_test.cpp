// The terminal's facts as the Unix host reads them from terminfo, against the
// entries that Debian's ncurses-base installs.
#include "unix/terminfo.h"

#include <gtest/gtest.h>

namespace {

using unix_host::read_terminal_facts;
using terminal::TerminalFacts;

TEST(Terminfo, FromTheTerminfoEntry) {
  const struct {
    const char* term;
    const char* tmux;
    bool background_color_erase;
    const char* cursor_style_reset;
    const char* cursor_color_reset;
    bool in_tmux;
    bool in_gnu_screen;
    bool cursor_addressing = true;
  } cases[] = {
      {"xterm-256color", nullptr, true, "\x1b[2 q", "\x1b]112\a", false, false},
      // GNU screen without defbce, as it comes.
      {"screen", nullptr, false, "", "", false, true},
      {"screen-bce", nullptr, true, "", "", false, true},
      {"linux", nullptr, true, "", "", false, false},
      {"rxvt-unicode-256color", nullptr, true, "", "", false, false},
      {"tmux-256color", nullptr, false, "\x1b[2 q", "\x1b]112\a", true, false},
      {"screen", "/tmp/tmux-0/default,1234,0", false, "", "", true, false},
      {"screen", "", false, "", "", false, true},
      // No cursor addressing: a line printer's ways only.
      {"dumb", nullptr, false, "", "", false, false, false},
      {"dumb", "/tmp/tmux-0/default,1234,0", false, "", "", true, false, false},
      // Unknown or missing: an xterm's defaults.
      {"no-such-terminal-at-all", nullptr, true, "", "", false, false},
      {"", nullptr, true, "", "", false, false},
      {nullptr, nullptr, true, "", "", false, false},
  };
  for (const auto& c : cases) {
    const char* name = c.term == nullptr ? "(none)" : c.term;
    const TerminalFacts facts = read_terminal_facts(c.term, c.tmux);
    EXPECT_EQ(facts.background_color_erase, c.background_color_erase) << name;
    EXPECT_EQ(facts.cursor_style_reset, c.cursor_style_reset) << name;
    EXPECT_EQ(facts.cursor_color_reset, c.cursor_color_reset) << name;
    EXPECT_EQ(facts.tmux, c.in_tmux) << name;
    EXPECT_EQ(facts.gnu_screen, c.in_gnu_screen) << name;
    EXPECT_EQ(facts.cursor_addressing, c.cursor_addressing) << name;
  }
}

// The modes and edge behaviour each entry lists: autowrap off and on
// (rmam, smam), the cursor's style (Ss), whether a write into the last column
// leaves the cursor there (xenl, or no am), and ICH.
TEST(Terminfo, ModesAndTheRightEdge) {
  const struct {
    const char* term;
    bool autowrap_mode;
    bool cursor_style;
    bool wraps_late;
    bool insert_characters;
  } cases[] = {
      {"xterm-256color", true, true, true, true},
      {"vt100", true, false, true, false},
      {"linux", true, false, true, true},
      {"screen", false, false, true, true},
      {"tmux-256color", false, true, true, true},
      // am without xenl or rmam: it wraps as soon as the last column fills.
      {"ansi", false, false, false, true},
  };
  for (const auto& c : cases) {
    const TerminalFacts facts = read_terminal_facts(c.term, nullptr);
    EXPECT_EQ(facts.drawing.autowrap_mode, c.autowrap_mode) << c.term;
    EXPECT_EQ(facts.drawing.cursor_style, c.cursor_style) << c.term;
    EXPECT_EQ(facts.drawing.wraps_late, c.wraps_late) << c.term;
    EXPECT_EQ(facts.drawing.insert_characters, c.insert_characters) << c.term;
  }
}

// The line-drawing set as each entry lists it: the byte for ─ (q) and ▒ (a),
// and the switches; nothing where the entry has none.
TEST(Terminfo, AlternateCharacters) {
  const struct {
    const char* term;
    char horizontal;
    char board;
    const char* enter;
    const char* exit;
    const char* enable;
  } cases[] = {
      {"xterm-256color", 'q', 'a', "\x1b(0", "\x1b(B", ""},
      {"vt100", 'q', 'a', "\x0e", "\x0f", "\x1b(B\x1b)0"},
      {"linux", 'q', 'a', "\x0e", "\x0f", "\x1b)0"},
      // ANSI.SYS draws lines with code page 437's own bytes.
      {"ansi", '\xc4', '\xb1', "\x1b[11m", "\x1b[10m", ""},
      {"dumb", 0, 0, "", "", ""},
      {"eterm-color", 0, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    const terminal::AlternateCharacters alternate = read_terminal_facts(c.term, nullptr).alternate_characters;
    EXPECT_EQ(alternate.bytes[terminal::kAlternateNames.find('q')], c.horizontal) << c.term;
    EXPECT_EQ(alternate.bytes[terminal::kAlternateNames.find('a')], c.board) << c.term;
    EXPECT_EQ(alternate.enter, c.enter) << c.term;
    EXPECT_EQ(alternate.exit, c.exit) << c.term;
    EXPECT_EQ(alternate.enable, c.enable) << c.term;
  }
}

TEST(Terminfo, AScreenWindowIsKnownByItsSessionToo) {
  // STY names the GNU screen session a window belongs to, whatever TERM the
  // user gave the window; inside tmux the pane is tmux's.
  const struct {
    const char* term;
    const char* tmux;
    const char* sty;
    bool in_gnu_screen;
  } cases[] = {
      {"xterm-256color", nullptr, "1234.pts-0.host", true},
      {"xterm-256color", nullptr, "", false},
      {"xterm-256color", nullptr, nullptr, false},
      {"tmux-256color", "/tmp/tmux-0/default,1234,0", "1234.pts-0.host", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_terminal_facts(c.term, c.tmux, c.sty).gnu_screen, c.in_gnu_screen)
        << c.term << " STY=" << (c.sty == nullptr ? "(none)" : c.sty);
  }
}

// What the Backspace key sends, by the entry's kbs: the key decoder tells
// Ctrl+Backspace by the other byte.
TEST(Terminfo, TheBackspaceKeysByte) {
  const struct {
    const char* term;
    unsigned char backspace;
  } cases[] = {
      {"xterm-256color", 0x7F}, {"linux", 0x7F}, {"vt100", 0x08}, {"ansi", 0x08},
      // Unknown: an xterm's.
      {"no-such-terminal-at-all", 0x7F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_terminal_facts(c.term, nullptr).backspace, c.backspace) << c.term;
  }
}

TEST(Terminfo, ReadingAgainGivesTheSame) {
  // Each read sets up and frees its own terminfo entry.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(read_terminal_facts("screen", nullptr).background_color_erase);
    EXPECT_TRUE(read_terminal_facts("xterm", nullptr).background_color_erase);
  }
}

}  // namespace
