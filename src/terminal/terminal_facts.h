// What the terminal front end knows of its terminal before it asks the
// terminal anything: what a host reads from the terminal's description.
#pragma once

#include <string>

#include "terminal/character_set.h"

namespace terminal {

// What the terminal's description (its terminfo entry) and the environment
// say of the terminal, read once at start. The defaults are an xterm's, and
// so is a terminal whose description is missing or unknown.
struct TerminalFacts {
  // cup: the cursor can be placed anywhere, so a screen can be drawn. A
  // terminal without it (TERM=dumb) is played as lines.
  bool cursor_addressing = true;
  // bce: erasing fills cells in the current background colour.
  bool background_color_erase = true;
  // Se: the bytes that put the terminal's own cursor style back; empty when
  // the description has none.
  std::string cursor_style_reset;
  // Cr: the bytes that put the terminal's own cursor colour back (OSC 112);
  // empty when the description has none.
  std::string cursor_color_reset;
  // A window of GNU screen (TERM screen*, not in tmux): it answers the
  // device attributes itself and passes a DCS string's content on to the
  // terminal it runs in.
  bool gnu_screen = false;
  // The locale's character set, which the terminal is written and read in;
  // UTF-8 also where the locale's set cannot show the story's letters.
  CharacterSet character_set = CharacterSet::utf8;
  // acsc, smacs, rmacs, enacs: the entry's line-drawing characters.
  AlternateCharacters alternate_characters;
  // A tmux pane: it answers no query for a keyboard protocol, yet passes
  // modifyOtherKeys keys to a program that turns them on.
  bool tmux = false;
};

}  // namespace terminal
