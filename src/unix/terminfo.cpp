#include "unix/terminfo.h"

#include <cstring>
#include <string>
#include <string_view>

#if VIRPELOKA_HAVE_TERMINFO
// Last: term.h defines a macro for every capability's long name.
#include <curses.h>
#include <term.h>
#endif

namespace console {

namespace {

// A reset sequence is kept only when it is what it should be: a short run of
// printable bytes and ESC, without padding ($<n>), which only tputs() knows.
constexpr std::size_t kMaxResetBytes = 32;

bool usable_reset(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxResetBytes) return false;
  if (bytes.find("$<") != std::string_view::npos) return false;
  for (const char c : bytes) {
    if (c != '\x1b' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

TerminalFacts read_terminal_facts(const char* term, const char* tmux) {
  TerminalFacts facts;
  const bool have_term = term != nullptr && *term != '\0';
  facts.tmux = (tmux != nullptr && *tmux != '\0') || (have_term && std::strncmp(term, "tmux", 4) == 0);
  // "dumb" names a terminal that cannot place its cursor, with or without a
  // terminfo database to say so.
  if (have_term && std::strcmp(term, "dumb") == 0) facts.cursor_addressing = false;
#if VIRPELOKA_HAVE_TERMINFO
  if (!have_term) return facts;
  // With an error pointer setupterm() reports a missing entry instead of
  // printing it and exiting; descriptor -1: no terminal is looked at.
  int error = 0;
  if (setupterm(term, -1, &error) != OK) return facts;
  // tigetflag: 1 set, 0 absent, -1 not a flag of this entry's names.
  facts.background_color_erase = tigetflag("bce") == 1;
  // tigetstr: null when absent, (char*)-1 when not a string capability.
  const char* address = tigetstr("cup");
  facts.cursor_addressing = address != nullptr && address != reinterpret_cast<char*>(-1);
  // Se is an extended capability: only entries that name it have it.
  const char* reset = tigetstr("Se");
  if (reset != nullptr && reset != reinterpret_cast<char*>(-1) && usable_reset(reset)) {
    facts.cursor_style_reset = reset;
  }
  del_curterm(cur_term);
#endif
  return facts;
}

}  // namespace console
