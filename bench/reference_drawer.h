// The reference: ncurses drawing the same Screens on xterm-256color, with
// the bytes and write calls it sends counted.
#pragma once

#include <cstdio>
#include <string>

#include "console/screen.h"

struct screen;

namespace bench {

// What one drawing sent: its bytes and the write calls they took.
struct DrawCost {
  std::string bytes;
  int writes = 0;
};

// An ncurses SCREEN of rows x columns on TERM xterm-256color, writing into
// one end of a SOCK_SEQPACKET socket pair so that each write() stays one
// message: the other end counts them. One colour pair per PC foreground and
// background; blink as A_BLINK; code page 437 glyphs as wide characters.
// Needs an UTF-8 locale (set by the caller before the first drawer).
class ReferenceDrawer {
 public:
  ReferenceDrawer(int rows, int columns);
  ~ReferenceDrawer();
  ReferenceDrawer(const ReferenceDrawer&) = delete;
  ReferenceDrawer& operator=(const ReferenceDrawer&) = delete;

  // What ncurses sent from newterm() through its first refresh of the blank
  // screen: its start strings and its clear.
  DrawCost setup();
  // One frame: every cell of `screen` into stdscr, the cursor's visibility
  // (curs_set) and place (move), one doupdate().
  DrawCost draw(const console::Screen& screen);

 private:
  DrawCost drain();

  int rows_;
  int columns_;
  int write_end_ = -1;  // owned by output_
  std::FILE* output_ = nullptr;
  int read_end_ = -1;
  struct screen* screen_ = nullptr;
  int cursor_visibility_ = 0;  // what curs_set() was last given
};

}  // namespace bench
