/*
 * Both functions work from the settings found before the switch: one edits a copy of them, the
 * other judges by them what input was queued.
 */
#include "unix/terminal_modes.h"

#include <sys/ioctl.h>

namespace unix_host {

struct termios raw_mode(const struct termios& found, bool keys_read_as_bytes) {
  struct termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  if (keys_read_as_bytes) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  // CSIZE is a mask of several bits, so it is cleared before CS8 goes in.
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

std::size_t typed_while_cooked(int fd, const struct termios& found) {
  // IGNCR drops a CR before ICRNL could turn it into LF.
  if ((found.c_iflag & ICRNL) == 0 || (found.c_iflag & IGNCR) != 0) return 0;
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
  return static_cast<std::size_t>(waiting);
}

}  // namespace unix_host
