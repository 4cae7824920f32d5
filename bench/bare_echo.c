/* The reference for the key-to-echo latency: the least a program can do on
 * a terminal in raw mode. Reads what comes and writes it back, Backspace
 * (DEL) as BS, space, BS; Ctrl+C ends it. The terminal's settings are put
 * back at the end. */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios saved;
  struct termios raw;
  if (tcgetattr(0, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSADRAIN, &raw) != 0) return 1;
  char in[256];
  char out[3 * sizeof in];
  int running = 1;
  while (running) {
    const ssize_t n = read(0, in, sizeof in);
    if (n <= 0) break;
    size_t size = 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (in[i] == 3) {
        running = 0;
        break;
      }
      if (in[i] == 0x7f) {
        out[size++] = '\b';
        out[size++] = ' ';
        out[size++] = '\b';
      } else {
        out[size++] = in[i];
      }
    }
    if (size > 0 && write(1, out, size) < 0) break;
  }
  tcsetattr(0, TCSADRAIN, &saved);
  return 0;
}
