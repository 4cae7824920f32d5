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
// The string capability `name`, or null when the entry lacks it.
const char* string_capability(const char* name) {
  // tigetstr: null when absent, (char*)-1 when not a string capability.
  const char* value = tigetstr(name);
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// The extended string capability `name` when the entry has it and it is usable.
std::string reset_capability(const char* name) {
  // tigetstr: null when absent, (char*)-1 when not a string capability (Se
  // and Cr are extended ones: only entries that name them have them).
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || !usable_reset(value)) return {};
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
  // tigetflag: 1 set, 0 absent, -1 not a flag of this entry's names.
  facts.background_color_erase = tigetflag("bce") == 1;
  // tigetstr: null when absent, (char*)-1 when not a string capability.
  const char* address = tigetstr("cup");
  facts.cursor_addressing = address != nullptr && address != reinterpret_cast<char*>(-1);
  facts.cursor_style_reset = reset_capability("Se");
  facts.cursor_color_reset = reset_capability("Cr");
  facts.alternate_characters = terminal::alternate_characters(
      string_capability("acsc"), string_capability("smacs"), string_capability("rmacs"),
      string_capability("enacs"));
  del_curterm(cur_term);
#endif
  return facts;
}

}  // namespace unix_host
