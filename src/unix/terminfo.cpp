#include "unix/terminfo.h"

#include <cstring>
#include <string>
#include <string_view>

#include "terminal/control_sequences.h"

#if VIRPELOKA_HAVE_TERMINFO
// Last: term.h defines a macro for every capability's long name.
#include <curses.h>
#include <term.h>
#endif

namespace unix_host {

namespace {

// A reset sequence is kept only when it is what it should be: a short run of
// printable bytes and ESC (and BEL, which ends OSC strings), without padding
// ($<n>), which only tputs() knows.
constexpr std::size_t kMaxResetBytes = 32;

bool usable_reset(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxResetBytes) return false;
  if (bytes.find("$<") != std::string_view::npos) return false;
  for (const char c : bytes) {
    if (c != '\x1b' && c != '\a' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

#if VIRPELOKA_HAVE_TERMINFO
// The entry's capabilities are read from the loaded entry itself, by term.h's
// names and the extended names it lists, never through tigetflag() or
// tigetstr(): their first call builds the library's table of every
// capability's name (about 8 KB), which would stay on the heap of each game.

// A string capability's value, or null when the entry lacks or cancels it.
const char* present(const char* value) {
  // A cancelled capability stands as (char*)-1.
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// The extended string capability `name` (Se, Cr: only entries that name
// them have them), or null.
const char* extended_string(const char* name) {
  const TERMTYPE& entry = *reinterpret_cast<const TERMTYPE*>(cur_term);
  // ext_Names lists the extended booleans', numbers' and strings' names in
  // that order; the extended strings are the last of Strings.
  const int first_name = entry.ext_Booleans + entry.ext_Numbers;
  const int first_value = entry.num_Strings - entry.ext_Strings;
  for (int i = 0; i < entry.ext_Strings; ++i) {
    if (std::strcmp(entry.ext_Names[first_name + i], name) == 0) return present(entry.Strings[first_value + i]);
  }
  return nullptr;
}

// The extended string capability `name` when the entry has it and it is usable.
std::string reset_capability(const char* name) {
  const char* value = extended_string(name);
  if (value == nullptr || !usable_reset(value)) return {};
  return value;
}

// A capability's string (by term.h's name, as `column_address` for hpa)
// with its padding ($<n>) left out; empty when the entry lacks it. A
// parametrized one is given `p1` and `p2` (tiparm takes what the string uses
// and leaves the rest).
std::string capability(const char* entry_value, int p1 = 0, int p2 = 0) {
  const char* value = present(entry_value);
  if (value == nullptr) return {};
  const char* expanded = std::strchr(value, '%') != nullptr ? tiparm(value, p1, p2) : value;
  if (expanded == nullptr) return {};
  std::string bytes;
  for (const char* c = expanded; *c != '\0'; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      const char* end = std::strchr(c, '>');
      if (end != nullptr) {
        c = end;
        continue;
      }
    }
    bytes += *c;
  }
  return bytes;
}

// Whether the entry's capability holds `sequence` among its bytes.
bool holds(const char* entry_value, std::string_view sequence) {
  return capability(entry_value).find(sequence) != std::string::npos;
}

// Which of the renderer's drawing sequences the entry lists, each checked
// by what the capability gives for sample parameters against the renderer's
// own bytes (terminal/control_sequences.h).
terminal::DrawingCapabilities drawing_capabilities() {
  namespace seq = terminal::sequences;
  terminal::DrawingCapabilities drawing;
  // hpa and vpa count from 0 in terminfo, CHA and VPA from 1.
  drawing.column_moves = capability(column_address, 36) == seq::cursor_to_column(37) &&
                           capability(column_address, 4) == seq::cursor_to_column(5);
  drawing.row_moves =
      capability(row_address, 19) == seq::cursor_to_row(20) && capability(row_address, 4) == seq::cursor_to_row(5);
  drawing.forward_moves = capability(parm_right_cursor, 12) == seq::cursor_forward(12);
  drawing.backward_moves = capability(parm_left_cursor, 12) == seq::cursor_backward(12);
  drawing.up_moves = capability(parm_up_cursor, 3) == seq::cursor_up_rows(3);
  drawing.down_moves = capability(parm_down_cursor, 3) == seq::cursor_down_rows(3);
  drawing.backspace = capability(cursor_left) == std::string(1, seq::kBackspace);
  const std::string line_feed(1, seq::kLineFeed);
  drawing.line_feed = capability(scroll_forward) == line_feed || capability(cursor_down) == line_feed;
  drawing.reverse_index = capability(scroll_reverse) == seq::kReverseIndex;
  drawing.save_restore = capability(save_cursor) == seq::kSaveCursor && capability(restore_cursor) == seq::kRestoreCursor;
  drawing.erase_characters = capability(erase_chars, 12) == seq::erase_characters(12);
  drawing.erase_line = capability(clr_eol) == seq::kEraseToLineEnd;
  drawing.erase_below = capability(clr_eos) == seq::kEraseBelow;
  drawing.erase_display = holds(clear_screen, seq::kEraseDisplay);
  // terminfo's csr takes rows from 0; DECSTBM counts from 1.
  drawing.scroll_region = capability(change_scroll_region, 4, 19) == seq::scroll_region(5, 20, 25);
  drawing.scroll_up = capability(parm_index, 3) == seq::scroll_up(3);
  drawing.blink = capability(enter_blink_mode) == seq::select_graphic_rendition(seq::kBlinkOn);
  drawing.colors = capability(set_a_foreground, 1) == seq::select_graphic_rendition(seq::foreground_parameter(1)) &&
                   capability(set_a_background, 1) == seq::select_graphic_rendition(seq::background_parameter(1)) &&
                   holds(orig_pair, seq::select_graphic_rendition(std::string(seq::foreground_parameter(-1)) + ";" +
                                                             seq::background_parameter(-1)));
  drawing.bold = capability(enter_bold_mode) == seq::select_graphic_rendition(seq::kBold);
  drawing.bright_colors = capability(set_a_foreground, 9) == seq::select_graphic_rendition(seq::foreground_parameter(9)) &&
                          capability(set_a_foreground, 15) == seq::select_graphic_rendition(seq::foreground_parameter(15));
  drawing.hide_cursor = holds(cursor_invisible, seq::kHideCursor) &&
                        (holds(cursor_normal, seq::kShowCursor) || holds(cursor_visible, seq::kShowCursor));
  drawing.autowrap_mode = capability(exit_am_mode) == seq::kAutowrapOff && capability(enter_am_mode) == seq::kAutowrapOn;
  // Flags stand as 1 when set.
  drawing.wraps_late = auto_right_margin != 1 || eat_newline_glitch == 1 || drawing.autowrap_mode;
  drawing.insert_characters = capability(parm_ich, 12) == seq::insert_characters(12);
  const char* style = extended_string("Ss");
  const char* underline = style != nullptr ? tiparm(style, 3) : nullptr;
  drawing.cursor_style = underline != nullptr && seq::cursor_style(3) == underline;
  return drawing;
}
#endif

}  // namespace

terminal::TerminalFacts read_terminal_facts(const char* term, const char* tmux, const char* sty) {
  terminal::TerminalFacts facts;
  const bool have_term = term != nullptr && *term != '\0';
  facts.tmux = (tmux != nullptr && *tmux != '\0') || (have_term && std::strncmp(term, "tmux", 4) == 0);
  // "dumb" names a terminal that cannot place its cursor, with or without a
  // terminfo database to say so.
  if (have_term && std::strcmp(term, "dumb") == 0) facts.cursor_addressing = false;
  const bool in_screen_session = sty != nullptr && *sty != '\0';
  facts.gnu_screen =
      !facts.tmux && (in_screen_session || (have_term && std::strncmp(term, "screen", 6) == 0));
#if VIRPELOKA_HAVE_TERMINFO
  if (!have_term) return facts;
  // With an error pointer setupterm() reports a missing entry instead of
  // printing it and exiting; descriptor -1: no terminal is looked at.
  int error = 0;
  if (setupterm(term, -1, &error) != OK) return facts;
  // A flag stands as 1 when set (0 absent, -2 cancelled).
  facts.background_color_erase = back_color_erase == 1;
  facts.cursor_addressing = present(cursor_address) != nullptr;
  facts.cursor_style_reset = reset_capability("Se");
  facts.cursor_color_reset = reset_capability("Cr");
  // kbs as DEL or BS: the byte that the terminal's Backspace sends.
  const char* backspace = present(key_backspace);
  if (backspace != nullptr && (std::strcmp(backspace, "\b") == 0 || std::strcmp(backspace, "\x7f") == 0)) {
    facts.backspace = static_cast<unsigned char>(backspace[0]);
  }
  facts.alternate_characters =
      terminal::alternate_characters(present(acs_chars), present(enter_alt_charset_mode),
                                     present(exit_alt_charset_mode), present(ena_acs));
  facts.drawing = drawing_capabilities();
  del_curterm(cur_term);
#endif
  return facts;
}

}  // namespace unix_host
