// Descriptors and writes on Unix: waiting on descriptors, the one write loop
// every write of the host goes through, and the standard descriptors and
// the pipe the host needs. Everything here is async-signal-safe but
// reserve_standard_descriptors(), so the signal handlers use it too.
#pragma once

#include <poll.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace unix_host {

// No deadline: a write waits as long as it takes.
constexpr std::int64_t kNoDeadline = -1;

// poll() with a timeout (null: no limit); ppoll, or pselect where the system
// lacks ppoll. Only POLLIN and POLLOUT are asked for.
int poll_fds(struct pollfd* fds, nfds_t count, const struct timespec* timeout);

// The monotonic clock, in nanoseconds.
std::int64_t monotonic_ns();

// Writes all `size` bytes to `fd`, waiting while it is full (EAGAIN, on a
// descriptor left non-blocking), at most until `deadline_ns` of
// monotonic_ns() (kNoDeadline: no limit). Returns 0, ETIMEDOUT when the
// deadline passed first, or the errno of the write that failed.
int write_fully(int fd, const char* bytes, std::size_t size, std::int64_t deadline_ns);

// Writes `bytes` to `fd` as a dying process does: waiting at most
// kLastWriteLimitMs for it to take them, and dropping what it has not taken
// then. O_NONBLOCK is set for these writes alone and the flags put back
// exactly as found, since the open file description is shared with the shell.
void write_last_bytes(int fd, const char* bytes, std::size_t size);

// Whether a failed write or read says only that the other side has gone: a
// pipe nobody reads any more, a terminal that hung up.
bool other_side_gone(int error, bool terminal);

// Makes a pipe whose ends are close-on-exec and non-blocking.
bool open_pipe(int ends[2]);

// Opens /dev/null on each standard descriptor (0 to 2) that is closed, so
// that nothing opened later gets one of their numbers. Returns which were
// closed, bit n for descriptor n.
unsigned reserve_standard_descriptors();

}  // namespace unix_host
