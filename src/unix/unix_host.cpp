#include "unix/unix_host.h"

#include <fcntl.h>
#include <langinfo.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#if defined(HAVE_PR_SET_TIMERSLACK)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "terminal/control_sequences.h"
#include "unix/descriptors.h"
#include "unix/signals.h"
#include "unix/terminfo.h"
#include "unix/terminal_modes.h"

namespace unix_host {

using console::DisplaySize;

namespace {

// The most bytes one read of the input takes.
constexpr std::size_t kReadSize = 4096;

// The stack of the thread that reads the terminal's description: the
// terminfo library keeps whole entries and file names on the stack, about
// 50 KiB more than the game itself needs.
constexpr std::size_t kFactsStackSize = 256 * 1024;

struct FactsRead {
  const char* term;
  const char* tmux;
  const char* sty;
  terminal::TerminalFacts facts;
};

extern "C" void* read_facts_thread(void* read) {
  auto* job = static_cast<FactsRead*>(read);
  job->facts = read_terminal_facts(job->term, job->tmux, job->sty);
  return nullptr;
}

// Reads the terminal's description on a thread with a stack of its own, so
// that a small stack limit (ulimit -s) stops the game at its own stack check
// with the out-of-stack report rather than in the library. The thread gets
// no signal and is gone before anything else starts, and it leaves nothing
// behind: its stack is mapped here and unmapped after the join (a stack the
// thread library made would stay cached for the next thread), and with one
// malloc arena what the library allocates comes from, and goes back to, the
// heap the game uses anyway instead of a thread arena that stays mapped.
terminal::TerminalFacts read_facts_on_own_stack(const char* term, const char* tmux,
                                                const char* sty) {
  FactsRead job{term, tmux, sty, {}};
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  ::mallopt(M_ARENA_MAX, 1);
#endif
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
  // The lowest page stays inaccessible: an overflow faults instead of
  // writing past the stack.
  void* mapped = ::mmap(nullptr, guard + kFactsStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool started = false;
  pthread_attr_t attributes;
  if (mapped != MAP_FAILED && ::mprotect(mapped, guard, PROT_NONE) == 0 &&
      ::pthread_attr_init(&attributes) == 0) {
    sigset_t all;
    sigset_t old_mask;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old_mask);
    pthread_t thread;
    started = ::pthread_attr_setstack(&attributes, static_cast<char*>(mapped) + guard,
                                      kFactsStackSize) == 0 &&
              ::pthread_create(&thread, &attributes, read_facts_thread, &job) == 0;
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (started) ::pthread_join(thread, nullptr);
  }
  if (mapped != MAP_FAILED) ::munmap(mapped, guard + kFactsStackSize);
  // No thread to be had: the description is read here after all.
  if (!started) job.facts = read_terminal_facts(term, tmux, sty);
  return job.facts;
}

// The name of the character set of the locale that LC_ALL, LC_CTYPE or LANG
// names (the first set and not empty): as the name gives it, which is what
// the player's terminal was set up for, even where this machine lacks that
// locale; else as the C library knows the locale (nl_langinfo), which costs
// each game the locale's data. The program itself stays in the C locale.
std::string locale_codeset() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  const std::string_view named = terminal::codeset_of_locale_name(name == nullptr ? "" : name);
  if (!named.empty()) return std::string(named);
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = ::nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
  } else {
    codeset = ::nl_langinfo(CODESET);
  }
  return codeset;
}

}  // namespace

UnixHost::UnixHost() {
  prepare_signals();
  // Closed input reads as empty; closed output is noted, since nothing can
  // be written there.
  output_closed_ = (reserve_standard_descriptors() & (1u << STDOUT_FILENO)) != 0;
#if defined(HAVE_PR_SET_TIMERSLACK)
  // A pause ends on a clock tick with little room after it: sleeps wake as
  // close to their deadline as the kernel can (1 ns timer slack, not 50 us).
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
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
  if (screen_fd_ >= 0) {
    facts_ = read_facts_on_own_stack(term, std::getenv("TMUX"), std::getenv("STY"));
  }
  // The terminal and the transcript are written and read in the locale's
  // character set; where it cannot show the story, in UTF-8, and a player
  // who sees the output is told why at the end.
  const std::string codeset = locale_codeset();
  if (const std::optional<terminal::CharacterSet> set = terminal::character_set_named(codeset)) {
    facts_.character_set = *set;
  } else if (screen_fd_ >= 0 || output_is_terminal_) {
    unshowable_codeset_ = codeset;
  }
  if (!facts_.cursor_addressing) {
    // A terminal that cannot place its cursor shows no screen: the story is
    // written to it as lines, and it edits the answers itself.
    if (own_screen_fd_) ::close(screen_fd_);
    own_screen_fd_ = false;
    screen_fd_ = -1;
    keys_as_lines_ = input_is_terminal_;
    struct termios settings {};
    output_adds_carriage_return_ = output_is_terminal_ && ::tcgetattr(output_fd_, &settings) == 0 &&
                                   (settings.c_oflag & OPOST) != 0 && (settings.c_oflag & ONLCR) != 0;
  }
}

UnixHost::~UnixHost() {
  restore();
  if (own_screen_fd_) ::close(screen_fd_);
}

DisplaySize UnixHost::terminal_size() {
  struct winsize size {};
  if (screen_fd_ >= 0 && ::ioctl(screen_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    return DisplaySize{size.ws_row, size.ws_col};
  }
  return DisplaySize{};
}

std::int64_t UnixHost::now_ns() { return monotonic_ns(); }

terminal::WaitResult UnixHost::wait(std::optional<std::int64_t> deadline_ns, bool watch_input) {
  terminal::WaitResult result;
  for (;;) {
    struct pollfd fds[2] = {{signal_events_fd(), POLLIN, 0}, {input_fd_, POLLIN, 0}};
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
      // stopped in stop_process() (SIGCONT's own, a resize) included, so that a
      // stop and its continuation are one event; many stop requests that
      // came together are one stop.
      for (bool stop = true; stop;) {
        const SignalEvents events = take_signal_events();
        result.resized = result.resized || events.resized;
        result.continued = result.continued || events.continued;
        result.interrupted = result.interrupted || events.interrupted;
        stop = events.stop_requested;
        if (stop) {
          stop_process();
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

terminal::ReadResult UnixHost::read_input() {
  terminal::ReadResult result;
  struct pollfd fd = {input_fd_, POLLIN, 0};
  const struct timespec now {};
  const bool polled = input_polled_;
  input_polled_ = false;
  if (!polled && poll_fds(&fd, 1, &now) <= 0) return result;
  // Read into the result's own room, which is on the heap: the stack stays
  // small for a run under a small stack limit.
  result.bytes.resize(kReadSize);
  for (;;) {
    const ssize_t n = ::read(input_fd_, result.bytes.data(), result.bytes.size());
    result.bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0) {
      // Typed while the terminal was cooked, Enter's CR stands there as LF.
      const std::size_t cooked = std::min(cooked_input_left_, result.bytes.size());
      std::replace(result.bytes.begin(), result.bytes.begin() + static_cast<std::ptrdiff_t>(cooked),
                   '\n', '\r');
      cooked_input_left_ -= cooked;
    } else if (n < 0 && errno == EINTR) {
      result.bytes.resize(kReadSize);
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // nothing after all
    } else if (n == 0 || other_side_gone(errno, input_is_terminal_)) {
      result.ended = true;  // end of input, or EIO: the terminal went away
    } else {
      // The front end writes what it holds, then ends the run (fail_read).
      result.error = errno;
    }
    return result;
  }
}

void UnixHost::fail_read(int error) { failure_end(-1, "cannot read standard input", error); }

void UnixHost::discard_input() {
  input_polled_ = false;
  cooked_input_left_ = 0;
  if (input_is_terminal_) ::tcflush(input_fd_, TCIFLUSH);
}

void UnixHost::write_screen(std::string_view bytes) {
  if (screen_fd_ < 0 || bytes.empty()) return;
  if (const int error = write_fully(screen_fd_, bytes.data(), bytes.size(), kNoDeadline)) {
    if (other_side_gone(error, true)) quiet_end(screen_fd_);
    const char* what =
        screen_fd_ == output_fd_ ? "cannot write standard output" : "cannot write the terminal";
    failure_end(screen_fd_, what, error);
  }
}

void UnixHost::write_output(std::string_view bytes) {
  if (bytes.empty()) return;
  if (const int error = write_fully(output_fd_, bytes.data(), bytes.size(), kNoDeadline)) {
    if (other_side_gone(error, output_is_terminal_)) quiet_end(output_fd_);
    failure_end(output_fd_, "cannot write standard output", error);
  }
}

void UnixHost::push_undo(std::function<void()> undo, std::string_view emergency_bytes) {
  SignalBlock block;
  undo_steps_.push_back(std::move(undo));
  if (!emergency_bytes.empty()) add_emergency_reset(emergency_bytes);
}

void UnixHost::install_signal_handlers() {
  // Without the pipe the break, stop and resize signals would be lost
  // unseen: the game does not start rather than play deaf to them.
  std::function<void()> put_back;
  if (!unix_host::install_signal_handlers(put_back)) failure_end(-1, "cannot watch signals", errno);
  push_undo(std::move(put_back));
}

std::optional<std::string> UnixHost::take_terminal() {
  // Standard output closed: the game can show nothing, so it ends before it
  // touches the terminal, as when nobody reads its output any more.
  if (output_closed_) quiet_end(output_fd_);
  install_signal_handlers();
  // Keys as lines keep the terminal as it is: its line editing, its echo,
  // and Ctrl+C as SIGINT.
  const int termios_fd = keys_as_lines_ ? -1 : input_is_terminal_ ? input_fd_ : screen_fd_;
  if (termios_fd >= 0) {
    struct termios original {};
    if (::tcgetattr(termios_fd, &original) != 0) return std::string("cannot read the terminal's settings");
    termios_fd_ = termios_fd;
    found_settings_ = original;
    keep_for_emergency(screen_fd_, termios_fd, original);
    push_undo([termios_fd, original] { ::tcsetattr(termios_fd, TCSADRAIN, &original); });
    terminal_taken_ = true;
  }
  retake_terminal();
  if (input_is_terminal_ && terminal_taken_) {
    cooked_input_left_ = typed_while_cooked(input_fd_, found_settings_);
  }
  // Autowrap off, so the terminal never wraps or scrolls by itself, and the
  // cursor hidden while drawing, each where the description lists how; put
  // back with the default pen, autowrap on and the cursor shown. (A terminal
  // that keeps its autowrap waits at the right edge, xenl, in every entry
  // without rmam that the game draws on; the drawing never relies on where
  // such a wait leaves the cursor.)
  using namespace terminal::sequences;
  const bool hides = facts_.drawing.hide_cursor;
  const bool unwraps = facts_.drawing.autowrap_mode;
  add_terminal_mode(std::string(unwraps ? kAutowrapOff : "").append(hides ? kHideCursor : ""),
                    std::string(kResetPen).append(unwraps ? kAutowrapOn : "").append(hides ? kShowCursor : ""));
  return std::nullopt;
}

void UnixHost::add_terminal_mode(std::string_view set, std::string_view reset,
                                 bool discard_input) {
  if (screen_fd_ < 0) return;
  write_screen(set);
  mode_bytes_ += set;
  if (discard_input) discard_input_at_emergency_end();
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
    // Keys reach the game as bytes only when it reads the terminal.
    const struct termios raw = raw_mode(found_settings_, input_is_terminal_);
    ::tcsetattr(termios_fd_, TCSADRAIN, &raw);
  }
  if (screen_fd_ >= 0) write_screen(mode_bytes_);
  note_terminal_taken();
}

void UnixHost::restore() {
  // The last frame and every mode's reset, in the steps' order, go out in
  // one write before the steps run; the steps then write nothing.
  std::string bytes;
  bytes.swap(before_restore_);
  if (!undo_steps_.empty() && emergency_resets_whole() && !resets_written_) {
    bytes.append(emergency_resets());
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
  forget_emergency();
  // After the terminal is put back, so that the line stands as a line.
  // The line's texts go out as they stand in the program (built into one
  // string, the compiler stores pieces of them as bytes cut mid-word).
  if (!unshowable_codeset_.empty()) {
    static constexpr char kNoticeStart[] = "virpeloka: the locale's character set ";
    static constexpr char kNoticeEnd[] = " cannot show the story's letters; the game was shown in UTF-8\n";
    std::string codeset;
    codeset.swap(unshowable_codeset_);
    write_fully(STDERR_FILENO, kNoticeStart, sizeof kNoticeStart - 1, kNoDeadline);
    write_fully(STDERR_FILENO, codeset.data(), codeset.size(), kNoDeadline);
    write_fully(STDERR_FILENO, kNoticeEnd, sizeof kNoticeEnd - 1, kNoDeadline);
  }
}

void UnixHost::quiet_end(int failed_fd) { failure_end(failed_fd, nullptr, 0); }

void UnixHost::failure_end(int failed_fd, const char* what, int error) {
  // A failure while this end puts things back (a write of the restore) ends
  // here again, and the first failure's message is the one written.
  if (what != nullptr && end_message_.empty()) {
    end_message_ = std::string("virpeloka: ") + what + ": " + std::strerror(error) + "\n";
  }
  // Whatever can no longer be written to is dropped; the rest is put back.
  if (failed_fd >= 0 && failed_fd == screen_fd_) {
    screen_fd_ = -1;
    forget_emergency_screen();
  }
  restore();
  // After the terminal is put back, so that the line stands as a line.
  if (!end_message_.empty()) {
    write_fully(STDERR_FILENO, end_message_.data(), end_message_.size(), kNoDeadline);
  }
  std::exit(1);
}

}  // namespace unix_host
