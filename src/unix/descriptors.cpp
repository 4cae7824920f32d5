#include "unix/descriptors.h"

#include <fcntl.h>
#if !defined(HAVE_PPOLL)
#include <sys/select.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace unix_host {

namespace {

// How long a dying process waits at most for a slow terminal or pipe to take
// its last bytes: a terminal that takes no output must not keep it alive.
constexpr std::int64_t kLastWriteLimitMs = 100;

}  // namespace

// Where the system has no ppoll, pselect keeps the nanoseconds and, unlike
// macOS's poll, waits on terminals too; there a hangup or an error shows as
// POLLIN, as select reports it, and the read that follows meets it.
int poll_fds(struct pollfd* fds, nfds_t count, const struct timespec* timeout) {
#if defined(HAVE_PPOLL)
  return ::ppoll(fds, count, timeout, nullptr);
#else
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int highest = -1;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    if (fds[i].fd < 0) continue;
    if (fds[i].fd >= FD_SETSIZE) {
      errno = EINVAL;
      return -1;
    }
    if (fds[i].events & POLLIN) FD_SET(fds[i].fd, &readable);
    if (fds[i].events & POLLOUT) FD_SET(fds[i].fd, &writable);
    highest = std::max(highest, fds[i].fd);
  }
  const int ready = ::pselect(highest + 1, &readable, &writable, nullptr, timeout, nullptr);
  if (ready <= 0) return ready;
  int ready_fds = 0;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd < 0) continue;
    if (FD_ISSET(fds[i].fd, &readable)) fds[i].revents |= POLLIN;
    if (FD_ISSET(fds[i].fd, &writable)) fds[i].revents |= POLLOUT;
    if (fds[i].revents != 0) ++ready_fds;
  }
  return ready_fds;
#endif
}

std::int64_t monotonic_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int write_fully(int fd, const char* bytes, std::size_t size, std::int64_t deadline_ns) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return n < 0 ? errno : EIO;
    struct timespec timeout {};
    struct timespec* timeout_pointer = nullptr;
    if (deadline_ns != kNoDeadline) {
      const std::int64_t left = deadline_ns - monotonic_ns();
      if (left <= 0) return ETIMEDOUT;
      timeout.tv_sec = static_cast<time_t>(left / 1000000000);
      timeout.tv_nsec = static_cast<long>(left % 1000000000);
      timeout_pointer = &timeout;
    }
    struct pollfd writable = {fd, POLLOUT, 0};
    poll_fds(&writable, 1, timeout_pointer);
  }
  return 0;
}

void write_last_bytes(int fd, const char* bytes, std::size_t size) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  write_fully(fd, bytes, size, monotonic_ns() + kLastWriteLimitMs * 1000000);
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags);
}

bool other_side_gone(int error, bool terminal) {
  return error == EPIPE || (terminal && error == EIO);
}

// pipe2 where the system has it, else pipe and fcntl (the game runs no other
// thread that could fork in between).
bool open_pipe(int ends[2]) {
#if defined(HAVE_PIPE2)
  return ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
#else
  if (::pipe(ends) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    const int flags = ::fcntl(ends[i], F_GETFL);
    if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0 || flags < 0 ||
        ::fcntl(ends[i], F_SETFL, flags | O_NONBLOCK) != 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
  }
  return true;
#endif
}

unsigned reserve_standard_descriptors() {
  unsigned closed = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closed |= 1u << fd;
    // The lowest free number is `fd` itself, since the ones below it are open.
    const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
  return closed;
}

}  // namespace unix_host
