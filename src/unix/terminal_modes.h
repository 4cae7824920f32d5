// The terminal's modes on Unix: the raw mode the game plays in, made from
// the settings found at start, and what the cooked mode left waiting.
#pragma once

#include <termios.h>

#include <cstddef>

namespace unix_host {

// The settings the game plays in, made from those found at start: no echo,
// no line editing, no flow control, no CR/NL translation in either
// direction, 8-bit characters, reads that return each byte as it comes. The
// keys' signals (Ctrl+C, Ctrl+Z) are off only when `keys_read_as_bytes`: with
// the input redirected they keep their signals, so the player still has a
// way out.
struct termios raw_mode(const struct termios& found, bool keys_read_as_bytes);

// How many bytes wait unread on the terminal `fd` right after the switch to
// raw mode, typed while it was cooked with `found`, and so with each Enter's
// CR turned into LF by ICRNL (0 when the cooked mode turned none).
std::size_t typed_while_cooked(int fd, const struct termios& found);

}  // namespace unix_host
