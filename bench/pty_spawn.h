// Starting a program in a pseudo-terminal, for the benchmarks that drive the
// game as a player's terminal would.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace bench {

// Starts `path` without arguments in a new pseudo-terminal of `rows` x
// `columns`, with TERM xterm-256color. Returns the child's pid and puts the
// master end, non-blocking, into `master`; ends the bench when it cannot.
inline pid_t spawn_in_pty(const char* path, int rows, int columns, int& master) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::execl(path, path, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return pid;
}

}  // namespace bench
