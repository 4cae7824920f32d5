// Reading a terminal's facts from its terminfo entry (ncurses' terminfo
// library) and the environment.
#pragma once

#include "terminal/terminal_facts.h"

namespace unix_host {

// The facts of the terminal `term` (TERM; null or empty: none) inside tmux
// when `tmux` (TMUX) is set and not empty, inside GNU screen when `sty` (STY)
// is. Reads the terminfo database only: never writes to a terminal, never
// prints, never exits; a missing database or entry gives the defaults.
terminal::TerminalFacts read_terminal_facts(const char* term, const char* tmux,
                                            const char* sty = nullptr);

}  // namespace unix_host
