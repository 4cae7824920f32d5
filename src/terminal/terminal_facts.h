// What the terminal front end knows of its terminal before it asks the
// terminal anything: what a host reads from the terminal's description.
#pragma once

#include <string>

#include "terminal/character_set.h"

namespace terminal {

// The drawing sequences a terminal's description lists, each in the form
// the renderer sends (terminal/control_sequences.h): a capability is true
// only where the entry has it and it gives exactly that sequence. CR, CUP
// and SGR 0 every drawn terminal takes. The defaults are xterm's.
struct DrawingCapabilities {
  bool column_moves = true;    // hpa: CHA, CSI n G
  bool row_moves = true;       // vpa: VPA, CSI n d
  bool forward_moves = true;    // cuf: CUF, CSI n C
  bool backward_moves = true;   // cub: CUB, CSI n D
  bool up_moves = true;         // cuu: CUU, CSI n A
  bool down_moves = true;       // cud: CUD, CSI n B
  bool backspace = true;         // cub1: BS
  bool line_feed = true;         // ind or cud1: LF
  bool reverse_index = true;     // ri: RI, ESC M
  bool save_restore = true;       // sc and rc: DECSC, DECRC
  bool erase_characters = true;  // ech: ECH, CSI n X
  bool erase_line = true;        // el: EL, CSI K
  bool erase_below = true;       // ed: ED 0, CSI J
  bool erase_display = true;     // clear as CSI H CSI 2 J: ED 2
  bool scroll_region = true;     // csr: DECSTBM, CSI t ; b r
  bool scroll_up = true;         // indn: SU, CSI n S
  bool blink = true;             // blink: SGR 5
  bool colors = true;            // setaf, setab and op: SGR 30-37, 40-47, 39 and 49
  bool bold = true;              // bold: SGR 1
  bool bright_colors = true;     // setaf 8-15: SGR 90-97
  bool hide_cursor = true;       // civis and cnorm: CSI ? 25 l, CSI ? 25 h
  bool autowrap_mode = true;     // rmam and smam: CSI ? 7 l, CSI ? 7 h
  // A write into the last column leaves the cursor there: the terminal waits
  // for the next glyph to wrap (xenl), or does not wrap (no am, or rmam).
  // Else it wraps at once, and a write into the bottom-right cell scrolls.
  bool wraps_late = true;
  bool insert_characters = true;  // ich: ICH, CSI n @
  bool cursor_style = true;      // Ss: DECSCUSR, CSI Ps SP q

  friend bool operator==(const DrawingCapabilities&, const DrawingCapabilities&) = default;
};

// What the terminal's description (its terminfo entry) and the environment
// say of the terminal, read once at start. The defaults are an xterm's, and
// so is a terminal whose description is missing or unknown.
struct TerminalFacts {
  // cup: the cursor can be placed anywhere, so a screen can be drawn. A
  // terminal without it (TERM=dumb) is played as lines.
  bool cursor_addressing = true;
  // bce: erasing fills cells in the current background colour.
  bool background_color_erase = true;
  // The drawing sequences the description lists.
  DrawingCapabilities drawing;
  // Se: the bytes that put the terminal's own cursor style back; empty when
  // the description has none.
  std::string cursor_style_reset;
  // Cr: the bytes that put the terminal's own cursor colour back (OSC 112);
  // empty when the description has none.
  std::string cursor_color_reset;
  // kbs: the byte the Backspace key sends, DEL (0x7F) or BS (0x08); DEL when
  // the description says neither.
  unsigned char backspace = 0x7F;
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
