#include "unix/terminfo.h"

#include <cstring>
#include <string>
#include <string_view>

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
  facts.alternate_characters =
      terminal::alternate_characters(present(acs_chars), present(enter_alt_charset_mode),
                                     present(exit_alt_charset_mode), present(ena_acs));
  del_curterm(cur_term);
#endif
  return facts;
}

}  // namespace unix_host
