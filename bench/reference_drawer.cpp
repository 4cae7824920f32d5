#include "reference_drawer.h"

#include <ncursesw/curses.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace bench {

namespace {

// PC colour bits (0 blue, 1 green, 2 red, 3 bright) to curses' colour
// numbers (1 red, 2 green, 4 blue, + 8 bright): bits 0 and 2 swap.
short curses_colour(int pc_colour) {
  return static_cast<short>((pc_colour & 0b1010) | ((pc_colour & 1) << 2) | ((pc_colour >> 2) & 1));
}

// The colour pair of a PC foreground 0-15 on a background 0-7.
short pair_for(int foreground, int background) {
  return static_cast<short>(1 + foreground + 16 * background);
}

FILE* g_null_input = nullptr;

}  // namespace

ReferenceDrawer::ReferenceDrawer(int rows, int columns) : rows_(rows), columns_(columns) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  write_end_ = ends[0];
  read_end_ = ends[1];
  const int buffer = 1 << 20;
  ::setsockopt(write_end_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(read_end_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  output_ = ::fdopen(write_end_, "w");
  if (g_null_input == nullptr) g_null_input = std::fopen("/dev/null", "r");
  if (output_ == nullptr || g_null_input == nullptr) throw std::runtime_error("cannot open streams");

  // The size comes from LINES and COLUMNS: a socket has no window size.
  ::setenv("LINES", std::to_string(rows).c_str(), 1);
  ::setenv("COLUMNS", std::to_string(columns).c_str(), 1);
  use_env(TRUE);
  screen_ = newterm("xterm-256color", output_, g_null_input);
  if (screen_ == nullptr) throw std::runtime_error("newterm failed");
  set_term(screen_);
  if (LINES != rows || COLS != columns) resizeterm(rows, columns);
  // No typeahead check: /dev/null always reads, and ncurses would cut its
  // updates short.
  typeahead(-1);
  raw();
  noecho();
  nonl();
  // Scrolling by the terminal's own scroll regions and line insertion.
  idlok(stdscr, TRUE);
  start_color();
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      init_pair(pair_for(foreground, background), curses_colour(foreground), curses_colour(background));
    }
  }
}

ReferenceDrawer::~ReferenceDrawer() {
  if (screen_ != nullptr) {
    set_term(screen_);
    endwin();
    drain();
    delscreen(screen_);
  }
  if (output_ != nullptr) {
    std::fclose(output_);
  } else if (write_end_ >= 0) {
    ::close(write_end_);
  }
  if (read_end_ >= 0) ::close(read_end_);
}

DrawCost ReferenceDrawer::drain() {
  DrawCost cost;
  std::vector<char> message(1 << 20);
  for (;;) {
    const ssize_t n = ::recv(read_end_, message.data(), message.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    cost.bytes.append(message.data(), static_cast<std::size_t>(n));
    ++cost.writes;
  }
  return cost;
}

DrawCost ReferenceDrawer::setup() {
  set_term(screen_);
  curs_set(0);
  cursor_visibility_ = 0;
  leaveok(stdscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
  return drain();
}

DrawCost ReferenceDrawer::draw(const console::Screen& screen) {
  set_term(screen_);
  const int shown_rows = std::min(rows_, screen.height);
  const int shown_columns = std::min(columns_, screen.width);
  std::vector<cchar_t> row_cells(static_cast<std::size_t>(shown_columns));
  for (int row = 1; row <= shown_rows; ++row) {
    for (int column = 1; column <= shown_columns; ++column) {
      const console::Cell cell = screen.cell(row, column);
      const wchar_t glyph[2] = {static_cast<wchar_t>(console::cp437_glyph(cell.code)), L'\0'};
      const attr_t attributes = (cell.attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
      setcchar(&row_cells[static_cast<std::size_t>(column - 1)], glyph, attributes,
               pair_for(cell.attribute & 15, (cell.attribute >> 4) & 7), nullptr);
    }
    mvwadd_wchnstr(stdscr, row - 1, 0, row_cells.data(), shown_columns);
  }

  // The cursor: 0 hidden, 1 normal, 2 very visible for the insert form.
  const int column = std::min(screen.cursor_column, screen.width);
  const bool on_screen = screen.cursor_row <= shown_rows && column <= shown_columns;
  int visibility = 0;
  if (on_screen && screen.cursor_form == console::CursorForm::normal) visibility = 1;
  if (on_screen && screen.cursor_form == console::CursorForm::insert) visibility = 2;
  // Hidden before the cells change, shown after they have: the mark never
  // stands on a cell being drawn.
  if (visibility == 0) {
    if (cursor_visibility_ != 0) curs_set(0);
    leaveok(stdscr, TRUE);
  } else {
    leaveok(stdscr, FALSE);
    wmove(stdscr, screen.cursor_row - 1, column - 1);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (visibility != 0 && visibility != cursor_visibility_) curs_set(visibility);
  cursor_visibility_ = visibility;
  return drain();
}

}  // namespace bench
