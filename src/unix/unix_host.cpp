#include "unix/unix_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#if defined(HAVE_PR_SET_TIMERSLACK)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#if !defined(HAVE_PPOLL)
#include <sys/select.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "unix/terminal_facts.h"

namespace console {

namespace {

// State that the signal handlers read. Written only with the signals that
// read it blocked, so a handler never sees it half changed.
int g_screen_fd = -1;
int g_termios_fd = -1;
bool g_have_termios = false;
struct termios g_saved_termios;
constexpr std::size_t kEmergencyCapacity = 512;
char g_emergency[kEmergencyCapacity];
std::size_t g_emergency_size = 0;
bool g_emergency_whole = true;  // every step's bytes fitted
int g_signal_pipe[2] = {-1, -1};
// Set once a restore has put everything back; a handler that interrupts a
// restore under way does all of it again.
volatile sig_atomic_t g_restored = 0;
// How many SIGCONTs have come, and how many had come at the last SIGTSTP: a
// stop request is cancelled by every SIGCONT after it.
volatile sig_atomic_t g_continues = 0;
volatile sig_atomic_t g_continues_at_stop = 0;
bool g_discard_input_at_end = false;

// Signals that become events of the main loop, and the byte that stands for
// each in the signal pipe.
constexpr struct {
  int signal;
  char event;
} kEventSignals[] = {{SIGWINCH, 'W'}, {SIGCONT, 'C'}, {SIGINT, 'I'}, {SIGTSTP, 'T'}};

// Signals that end the process: the terminal is put back, then the process
// dies of the same signal.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGILL,
                                  SIGABRT, SIGTRAP, SIGSYS,    SIGALRM, SIGUSR1, SIGUSR2,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR};

// Signals that the program's own faults raise. Ignored at start, they still
// get the host's handler, so that a crash puts the terminal back; sent by
// another process, they stay ignored.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Which signals were ignored (SIG_IGN) when the game started, as nohup or a
// shell leaves them for a background job; written once, before any handler.
bool g_ignored_at_start[NSIG];

// The fatal error report for an arithmetic fault, set by the console; and
// the reports of faults that come before the console's handlers are in place.
constexpr std::size_t kReportCapacity = 160;
char g_division_report[kReportCapacity];
std::size_t g_division_report_size = 0;
constexpr std::string_view kEarlyDivision = "\r\nrun-time error R6003\r\n- integer divide by 0\r\n";
constexpr std::string_view kEarlyStackOverflow = "\r\nrun-time error R6000\r\n- stack overflow\r\n";
// A fault before the console's handlers are in place ends with status 255,
// which no other end uses, so that a script can tell it from every end that
// the console itself reports.
constexpr int kEarlyFaultStatus = 255;

// How much redirected output is gathered at most, and so written at once:
// what a pipe holds.
constexpr std::size_t kOutputBufferLimit = 64 * 1024;

// poll() with a timeout in nanoseconds (none: no limit). ppoll where the
// system has it; elsewhere pselect, which keeps the nanoseconds and, unlike
// macOS's poll, waits on terminals too. Only POLLIN and POLLOUT are asked for;
// there a hangup or an error shows as POLLIN, as select reports it, and the
// read that follows meets it.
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

// How long a dying process waits at most for a slow terminal or pipe to take
// its last bytes: a terminal that takes no output must not keep it alive.
constexpr int kLastWriteLimitMs = 100;

std::int64_t monotonic_ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes `bytes` to `fd` with what is safe in a signal handler (fcntl,
// write, ppoll or pselect), waiting at most kLastWriteLimitMs for it to take
// them; what it has not taken then is dropped. O_NONBLOCK is set for these
// writes alone, and the flags are put back exactly as found: the open file
// description is shared with the shell.
void write_last_bytes(int fd, const char* bytes, std::size_t size) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::int64_t deadline = monotonic_ms() + kLastWriteLimitMs;
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const std::int64_t left = deadline - monotonic_ms();
    if (n == 0 || errno != EAGAIN || left <= 0) break;
    struct pollfd writable = {fd, POLLOUT, 0};
    struct timespec timeout {};
    timeout.tv_sec = static_cast<time_t>(left / 1000);
    timeout.tv_nsec = static_cast<long>(left % 1000) * 1000000;
    poll_fds(&writable, 1, &timeout);
  }
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags);
}

// Writes all of `bytes` with write() alone, waiting as long as it takes.
void write_all_raw(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Writes all of `bytes` to `fd`, waiting while a descriptor left
// non-blocking (O_NONBLOCK on a file description shared with a parent) is
// full. Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd writable = {fd, POLLOUT, 0};
      poll_fds(&writable, 1, nullptr);
    } else if (n == 0 || errno != EINTR) {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

// Whether a failed write or read says only that the other side has gone: a
// pipe nobody reads any more, a terminal that hung up. Such an end is quiet.
bool other_side_gone(int error, bool terminal) {
  return error == EPIPE || (terminal && error == EIO);
}

// Puts the terminal back with only write(), tcflush(), tcsetattr() and
// sigprocmask(). In a signal handler (`dying`) no write waits longer than
// kLastWriteLimitMs, and the settings are put back at once, without waiting
// for output to drain.
void emergency_restore(bool dying) {
  if (g_restored) return;
  // A background job (after `bg`, or started with &) would be stopped by
  // SIGTTOU as it writes or sets the terminal, and never die; blocked, the
  // kernel lets both go through.
  sigset_t tty_output;
  sigset_t old_mask;
  sigemptyset(&tty_output);
  sigaddset(&tty_output, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &tty_output, &old_mask);
  if (g_screen_fd >= 0) {
    if (dying) {
      write_last_bytes(g_screen_fd, g_emergency, g_emergency_size);
    } else {
      write_all_raw(g_screen_fd, g_emergency, g_emergency_size);
    }
  }
  if (g_have_termios) {
    if (g_discard_input_at_end) ::tcflush(g_termios_fd, TCIFLUSH);
    ::tcsetattr(g_termios_fd, TCSANOW, &g_saved_termios);
  }
  g_restored = 1;
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

extern "C" void on_event_signal(int signal) {
  const int saved_errno = errno;
  if (signal == SIGCONT) g_continues = g_continues + 1;
  if (signal == SIGTSTP) g_continues_at_stop = g_continues;
  for (const auto& entry : kEventSignals) {
    if (entry.signal == signal && g_signal_pipe[1] >= 0) {
      [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &entry.event, 1);
    }
  }
  errno = saved_errno;
}

// Whether a fault signal that was ignored at start was sent by another
// process (kill, sigqueue), and so stays ignored. Kernel-made signals have
// a positive code; abort() and raise() are the program's own.
bool stays_ignored(int signal, const siginfo_t* info) {
  return g_ignored_at_start[signal] && info != nullptr && info->si_code <= 0 &&
         info->si_pid != ::getpid();
}

// Puts `signal`'s default action back and lets it act (SA_NODEFER: at once).
void die_of(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  ::raise(signal);
}

extern "C" void on_ending_signal(int signal, siginfo_t* info, void*) {
  if (stays_ignored(signal, info)) return;
  emergency_restore(true);
  die_of(signal);
}

// An arithmetic fault while the game runs: the fatal error report, the
// terminal put back, status 1.
extern "C" void on_division_fault(int signal, siginfo_t* info, void*) {
  if (stays_ignored(signal, info)) return;
  // The report goes where every report goes: standard output, which is the
  // screen when it is a terminal.
  write_last_bytes(STDOUT_FILENO, g_division_report, g_division_report_size);
  emergency_restore(true);
  ::_exit(1);
}

// Faults before the console has taken the terminal: nothing to put back.
extern "C" void on_early_fault(int signal) {
  const std::string_view report = signal == SIGFPE ? kEarlyDivision : kEarlyStackOverflow;
  write_last_bytes(STDOUT_FILENO, report.data(), report.size());
  ::_exit(kEarlyFaultStatus);
}

// A pipe whose ends are close-on-exec and non-blocking: pipe2 where the
// system has it, else pipe and fcntl (the game runs no other thread that
// could fork in between).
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

// Blocks every signal whose handler reads the shared state, for the scope.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalBlock() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Opens /dev/null on each standard descriptor (0 to 2) that is closed, so
// that nothing opened later (the signal pipe, the reopened terminal) gets
// one of their numbers. Returns which were closed, bit n for descriptor n.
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

// The signal handlers' own stack, so that the SIGSEGV of an overflowed stack
// still runs its handler: the early report, or the terminal put back.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
alignas(16) char g_alternate_stack[kAlternateStackSize];

// The stack of the thread that reads the terminal's description: the
// terminfo library keeps whole entries and file names on the stack, about
// 50 KiB more than the game itself needs.
constexpr std::size_t kFactsStackSize = 256 * 1024;

struct FactsRead {
  const char* term;
  const char* tmux;
  TerminalFacts facts;
};

extern "C" void* read_facts_thread(void* read) {
  auto* job = static_cast<FactsRead*>(read);
  job->facts = read_terminal_facts(job->term, job->tmux);
  return nullptr;
}

// Reads the terminal's description on a thread with a stack of its own, so
// that a small stack limit (ulimit -s) stops the game at its own stack check
// with the out-of-stack report rather than in the library. The thread gets
// no signal and is gone before anything else starts.
TerminalFacts read_facts_on_own_stack(const char* term, const char* tmux) {
  FactsRead job{term, tmux, {}};
  pthread_attr_t attributes;
  bool started = false;
  if (::pthread_attr_init(&attributes) == 0) {
    sigset_t all;
    sigset_t old_mask;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old_mask);
    pthread_t thread;
    started = ::pthread_attr_setstacksize(&attributes, kFactsStackSize) == 0 &&
              ::pthread_create(&thread, &attributes, read_facts_thread, &job) == 0;
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (started) ::pthread_join(thread, nullptr);
  }
  // No thread to be had: the description is read here after all.
  if (!started) job.facts = read_terminal_facts(term, tmux);
  return job.facts;
}

}  // namespace

UnixHost::UnixHost() {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction found {};
    g_ignored_at_start[signal] = ::sigaction(signal, nullptr, &found) == 0 &&
                                 (found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN;
  }
  // Closed input reads as empty; closed output is noted, since nothing can
  // be written there.
  output_closed_ = (reserve_standard_descriptors() & (1u << STDOUT_FILENO)) != 0;
#if defined(HAVE_PR_SET_TIMERSLACK)
  // A pause ends on a clock tick with little room after it: sleeps wake as
  // close to their deadline as the kernel can (1 ns timer slack, not 50 us).
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  stack_t alternate {};
  alternate.ss_sp = g_alternate_stack;
  alternate.ss_size = kAlternateStackSize;
  ::sigaltstack(&alternate, nullptr);
  for (int signal : {SIGFPE, SIGSEGV}) {
    struct sigaction action {};
    action.sa_handler = on_early_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
  input_is_terminal_ = ::isatty(input_fd_) == 1;
  output_is_terminal_ = ::isatty(output_fd_) == 1;
  const char* term = std::getenv("TERM");
  linux_console_ = term != nullptr && std::strcmp(term, "linux") == 0;
  if (output_is_terminal_) {
    screen_fd_ = output_fd_;
  } else if (input_is_terminal_) {
    // The screen is the terminal the keys come from.
    const char* name = ::ttyname(input_fd_);
    if (name != nullptr) screen_fd_ = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    own_screen_fd_ = screen_fd_ >= 0;
  }
  if (screen_fd_ >= 0) facts_ = read_facts_on_own_stack(term, std::getenv("TMUX"));
}

UnixHost::~UnixHost() {
  flush_output();
  restore();
  if (own_screen_fd_) ::close(screen_fd_);
}

TerminalSize UnixHost::terminal_size() {
  struct winsize size {};
  if (screen_fd_ >= 0 && ::ioctl(screen_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    return TerminalSize{size.ws_row, size.ws_col};
  }
  return TerminalSize{};
}

std::int64_t UnixHost::now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

WaitResult UnixHost::wait(std::optional<std::int64_t> deadline_ns, bool watch_input) {
  // What was gathered for standard output is out before the game waits.
  flush_output();
  WaitResult result;
  for (;;) {
    struct pollfd fds[2] = {{g_signal_pipe[0], POLLIN, 0}, {input_fd_, POLLIN, 0}};
    const nfds_t count = watch_input ? 2 : 1;
    struct timespec timeout {};
    struct timespec* timeout_pointer = nullptr;
    if (deadline_ns) {
      const std::int64_t left = *deadline_ns - now_ns();
      if (left <= 0) {
        result.timed_out = true;
        return result;
      }
      timeout.tv_sec = left / 1000000000;
      timeout.tv_nsec = left % 1000000000;
      timeout_pointer = &timeout;
    }
    const int ready = poll_fds(fds, count, timeout_pointer);
    if (ready < 0) {
      if (errno == EINTR) continue;
      quiet_end(-1);
    }
    if (ready == 0) {
      result.timed_out = true;
      return result;
    }
    if (fds[0].revents & POLLIN) {
      // Every waiting event is taken, those written while the process was
      // stopped in suspend() (SIGCONT's own, a resize) included, so that a
      // stop and its continuation are one event; many stop requests that
      // came together are one stop.
      bool stop = true;
      while (stop) {
        stop = false;
        char events[32];
        ssize_t n = 0;
        while ((n = ::read(g_signal_pipe[0], events, sizeof events)) > 0) {
          for (ssize_t i = 0; i < n; ++i) {
            switch (events[i]) {
              case 'W': result.resized = true; break;
              case 'C': result.continued = true; break;
              case 'I': result.interrupted = true; break;
              case 'T': stop = true; break;
              default: break;
            }
          }
        }
        if (stop) {
          suspend();
          result.continued = true;
        }
      }
      if (result.continued) retake_terminal();
    }
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      result.input_ready = true;
      // read_input() need not ask again, unless a stop may have thrown the
      // input away since.
      input_polled_ = !(fds[0].revents & POLLIN);
    }
    if (result.input_ready || result.resized || result.continued || result.interrupted) {
      return result;
    }
  }
}

ReadResult UnixHost::read_input() {
  ReadResult result;
  struct pollfd fd = {input_fd_, POLLIN, 0};
  const struct timespec now {};
  const bool polled = input_polled_;
  input_polled_ = false;
  if (!polled && poll_fds(&fd, 1, &now) <= 0) return result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
    if (n > 0) {
      result.bytes.assign(buffer, static_cast<std::size_t>(n));
      // Typed while the terminal was cooked, Enter's CR stands there as LF.
      const std::size_t cooked = std::min(cooked_input_left_, result.bytes.size());
      std::replace(result.bytes.begin(), result.bytes.begin() + static_cast<std::ptrdiff_t>(cooked),
                   '\n', '\r');
      cooked_input_left_ -= cooked;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // nothing after all
    } else if (n == 0 || other_side_gone(errno, input_is_terminal_)) {
      result.ended = true;  // end of input, or EIO: the terminal went away
    } else {
      failure_end(-1, "cannot read standard input", errno);
    }
    return result;
  }
}

void UnixHost::discard_input() {
  input_polled_ = false;
  cooked_input_left_ = 0;
  if (input_is_terminal_) ::tcflush(input_fd_, TCIFLUSH);
}

void UnixHost::write_screen(std::string_view bytes) {
  if (screen_fd_ < 0 || bytes.empty()) return;
  // Both streams' bytes go out in the order they were written.
  flush_output();
  if (const int error = write_all(screen_fd_, bytes)) {
    if (other_side_gone(error, true)) quiet_end(screen_fd_);
    const char* what =
        screen_fd_ == output_fd_ ? "cannot write standard output" : "cannot write the terminal";
    failure_end(screen_fd_, what, error);
  }
}

void UnixHost::write_output(std::string_view bytes) {
  // The buffer never holds more than kOutputBufferLimit, so no write carries
  // more.
  while (!bytes.empty()) {
    if (output_buffer_.size() >= kOutputBufferLimit) flush_output();
    const std::string_view part = bytes.substr(0, kOutputBufferLimit - output_buffer_.size());
    output_buffer_ += part;
    bytes.remove_prefix(part.size());
  }
}

void UnixHost::flush_output() {
  if (output_buffer_.empty()) return;
  std::string bytes;
  bytes.swap(output_buffer_);
  if (const int error = write_all(output_fd_, bytes)) {
    if (other_side_gone(error, output_is_terminal_)) quiet_end(output_fd_);
    failure_end(output_fd_, "cannot write standard output", error);
  }
  // The buffer's room is kept for the next bytes.
  bytes.clear();
  output_buffer_.swap(bytes);
}

void UnixHost::push_undo(std::function<void()> undo, std::string_view emergency_bytes) {
  SignalBlock block;
  undo_steps_.push_back(std::move(undo));
  // Undo runs last step first, so a new step's bytes go in front.
  if (!emergency_bytes.empty() && g_emergency_size + emergency_bytes.size() <= kEmergencyCapacity) {
    std::memmove(g_emergency + emergency_bytes.size(), g_emergency, g_emergency_size);
    std::memcpy(g_emergency, emergency_bytes.data(), emergency_bytes.size());
    g_emergency_size += emergency_bytes.size();
  } else if (!emergency_bytes.empty()) {
    g_emergency_whole = false;
  }
}

void UnixHost::install_signal_handlers() {
  // Without the pipe the break, stop and resize signals would be lost
  // unseen: the game does not start rather than play deaf to them.
  if (!open_pipe(g_signal_pipe)) failure_end(-1, "cannot watch signals", errno);
  struct Saved {
    int signal;
    struct sigaction action;
  };
  auto saved = std::make_shared<std::vector<Saved>>();
  // Sets one signal's action and keeps the old one for the end.
  // The event signals block each other while one's handler runs: their
  // handlers then run in the order the signals came, which a stop and the
  // SIGCONT that cancels it need (the kernel runs the handler of a signal
  // that comes while another's is being entered first).
  sigset_t events;
  sigemptyset(&events);
  for (const auto& entry : kEventSignals) sigaddset(&events, entry.signal);
  auto install = [&saved, &events](int signal, struct sigaction action) {
    if (action.sa_handler == on_event_signal) {
      action.sa_mask = events;
    } else {
      sigemptyset(&action.sa_mask);
    }
    Saved old{signal, {}};
    ::sigaction(signal, &action, &old.action);
    saved->push_back(old);
  };
  auto plain = [](void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    return action;
  };
  // The handler resets the default action itself, since a fault signal that
  // stays ignored returns.
  auto dying = [](void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    return action;
  };
  auto is_fault = [](int signal) {
    return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), signal) !=
           std::end(kFaultSignals);
  };
  // A signal ignored at start stays ignored; SIGWINCH and SIGCONT end and
  // stop nothing either way, so they are always watched.
  for (const auto& entry : kEventSignals) {
    if (g_ignored_at_start[entry.signal] && entry.signal != SIGWINCH && entry.signal != SIGCONT) {
      continue;
    }
    install(entry.signal, plain(on_event_signal, SA_RESTART));
  }
  for (int signal : kEndingSignals) {
    if (g_ignored_at_start[signal] && !is_fault(signal)) continue;
    install(signal, dying(on_ending_signal));
  }
  install(SIGFPE, dying(on_division_fault));
  install(SIGPIPE, plain(SIG_IGN, 0));
  // Blocked by the parent, they would never reach their handlers; the other
  // signals' mask is left as found, as ignored ones stay ignored.
  sigset_t always_watched;
  sigemptyset(&always_watched);
  sigaddset(&always_watched, SIGWINCH);
  sigaddset(&always_watched, SIGCONT);
  ::sigprocmask(SIG_UNBLOCK, &always_watched, nullptr);

  push_undo([saved] {
    for (const Saved& entry : *saved) ::sigaction(entry.signal, &entry.action, nullptr);
  });
}

std::optional<std::string> UnixHost::take_terminal() {
  // Standard output closed: the game can show nothing, so it ends before it
  // touches the terminal, as when nobody reads its output any more.
  if (output_closed_) quiet_end(output_fd_);
  install_signal_handlers();
  const int termios_fd = input_is_terminal_ ? input_fd_ : screen_fd_;
  if (termios_fd >= 0) {
    struct termios original {};
    if (::tcgetattr(termios_fd, &original) != 0) return std::string("cannot read the terminal's settings");
    {
      SignalBlock block;
      g_screen_fd = screen_fd_;
      g_termios_fd = termios_fd;
      g_saved_termios = original;
      g_have_termios = true;
    }
    push_undo([termios_fd, original] { ::tcsetattr(termios_fd, TCSADRAIN, &original); });
    terminal_taken_ = true;
  }
  retake_terminal();
  // What waits to be read now was typed before raw mode, with the input
  // translation ICRNL (CR to LF) applied.
  int waiting = 0;
  if (input_is_terminal_ && terminal_taken_ && (g_saved_termios.c_iflag & ICRNL) != 0 &&
      (g_saved_termios.c_iflag & IGNCR) == 0 && ::ioctl(input_fd_, FIONREAD, &waiting) == 0 &&
      waiting > 0) {
    cooked_input_left_ = static_cast<std::size_t>(waiting);
  }
  // CSI ? 7 l: autowrap off, so the terminal never wraps or scrolls by itself;
  // CSI ? 25 l: hide the cursor while drawing. Put back with SGR 0 (default
  // colours), CSI ? 7 h (autowrap on) and CSI ? 25 h (show the cursor).
  add_terminal_mode("\x1b[?7l\x1b[?25l", "\x1b[0m\x1b[?7h\x1b[?25h");
  return std::nullopt;
}

void UnixHost::set_division_report(std::string_view report) {
  SignalBlock block;
  g_division_report_size = std::min(report.size(), kReportCapacity);
  std::memcpy(g_division_report, report.data(), g_division_report_size);
}

bool UnixHost::stack_holds(std::size_t bytes) const {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return limit.rlim_cur >= bytes;
}

void UnixHost::add_terminal_mode(std::string_view set, std::string_view reset,
                                 bool discard_input) {
  if (screen_fd_ < 0) return;
  write_screen(set);
  mode_bytes_ += set;
  if (discard_input) {
    SignalBlock block;
    g_discard_input_at_end = true;
  }
  if (!reset.empty()) {
    std::string bytes(reset);
    push_undo(
        [this, bytes, discard_input] {
          if (!resets_written_) write_screen(bytes);
          if (discard_input && input_is_terminal_) ::tcflush(input_fd_, TCIFLUSH);
        },
        bytes);
  }
}

void UnixHost::retake_terminal() {
  if (terminal_taken_) {
    struct termios raw = g_saved_termios;
    // No echo, no line editing, no signals from keys, no flow control, no
    // CR/NL translation in either direction, 8-bit characters.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Keys reach the game as bytes only when it reads the terminal; with the
    // input redirected, Ctrl+C and Ctrl+Z keep their signals, so the player
    // still has a way out.
    if (input_is_terminal_) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(g_termios_fd, TCSADRAIN, &raw);
  }
  if (screen_fd_ >= 0) write_screen(mode_bytes_);
  g_restored = 0;
}

void UnixHost::suspend() {
  // As a dying process does: the settings back at once, the last bytes in a
  // bounded time, and every ending signal free to end the game meanwhile.
  emergency_restore(true);
  sigset_t stop_signal;
  sigset_t old_mask;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  ::sigprocmask(SIG_BLOCK, &stop_signal, &old_mask);
  struct sigaction old {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &old);
  // Pending while blocked: the kernel throws a pending stop away when a
  // SIGCONT comes, so one that comes from here on cancels it. kill, not
  // raise: raise blocks every signal around its call, and a SIGCONT held
  // there would be thrown away by this stop instead.
  ::kill(::getpid(), SIGTSTP);
  if (g_continues != g_continues_at_stop) {
    // A SIGCONT came since the request, before the stop was pending:
    // ignoring the signal throws the pending stop away.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTSTP, &ignore, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);  // a stop still pending acts here
  ::sigaction(SIGTSTP, &old, nullptr);
}

void UnixHost::restore() {
  // The last frame and every mode's reset, in the steps' order, go out in
  // one write before the steps run; the steps then write nothing.
  std::string bytes;
  bytes.swap(before_restore_);
  if (!undo_steps_.empty() && g_emergency_whole && !resets_written_) {
    bytes.append(g_emergency, g_emergency_size);
    resets_written_ = true;
  }
  write_screen(bytes);
  // Each step is taken off before it runs, so a step that ends the process
  // (a write that fails) leaves the rest to the restore() of that end.
  while (!undo_steps_.empty()) {
    auto step = std::move(undo_steps_.back());
    undo_steps_.pop_back();
    step();
  }
  SignalBlock block;
  g_have_termios = false;
  g_screen_fd = -1;
  g_emergency_size = 0;
}

void UnixHost::quiet_end(int failed_fd) { failure_end(failed_fd, nullptr, 0); }

void UnixHost::failure_end(int failed_fd, const char* what, int error) {
  // A failure while this end puts things back (a write of the restore) ends
  // here again, and the first failure's message is the one written.
  if (what != nullptr && end_message_.empty()) {
    end_message_ = std::string("virpeloka: ") + what + ": " + std::strerror(error) + "\n";
  }
  // Whatever can no longer be written to is dropped; the rest is written
  // and put back.
  if (failed_fd == output_fd_) {
    output_buffer_.clear();
  } else {
    flush_output();
  }
  if (failed_fd >= 0 && failed_fd == screen_fd_) {
    screen_fd_ = -1;
    SignalBlock block;
    g_screen_fd = -1;
  }
  restore();
  // After the terminal is put back, so that the line stands as a line.
  if (!end_message_.empty()) write_all(STDERR_FILENO, end_message_);
  std::exit(1);
}

void UnixHost::exit_process(int status) {
  flush_output();
  restore();
  std::exit(status);
}

}  // namespace console
