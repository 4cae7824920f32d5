#include "unix/signals.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

#include "unix/descriptors.h"
#include "unix/process_guard.h"

namespace unix_host {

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
bool g_discard_input_at_end = false;
int g_signal_pipe[2] = {-1, -1};
// Set once a restore has put everything back; a handler that interrupts a
// restore under way does all of it again.
volatile sig_atomic_t g_restored = 0;
// How many SIGCONTs have come, and how many had come at the last SIGTSTP: a
// stop request is cancelled by every SIGCONT after it.
volatile sig_atomic_t g_continues = 0;
volatile sig_atomic_t g_continues_at_stop = 0;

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

// The reports of faults that come before the console's handlers are in
// place (the console's own is the process guard's fault report).
constexpr std::string_view kEarlyDivision = "\r\nrun-time error R6003\r\n- integer divide by 0\r\n";
constexpr std::string_view kEarlyStackOverflow = "\r\nrun-time error R6000\r\n- stack overflow\r\n";
// A fault before the console's handlers are in place ends with status 255,
// which no other end uses, so that a script can tell it from every end that
// the console itself reports.
constexpr int kEarlyFaultStatus = 255;

// The size of the signal handlers' own stack, so that the SIGSEGV of an
// overflowed stack still runs its handler: the early report, or the terminal
// put back.
constexpr std::size_t kAlternateStackSize = 64 * 1024;

// Puts the terminal back with only write(), fcntl(), ppoll or pselect,
// tcflush(), tcsetattr() and sigprocmask(): no write waits longer than the
// last bytes' limit, and the settings are put back at once, without waiting
// for output to drain.
void emergency_restore() {
  if (g_restored) return;
  // A background job (after `bg`, or started with &) would be stopped by
  // SIGTTOU as it writes or sets the terminal, and never die; blocked, the
  // kernel lets both go through.
  sigset_t tty_output;
  sigset_t old_mask;
  sigemptyset(&tty_output);
  sigaddset(&tty_output, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &tty_output, &old_mask);
  if (g_screen_fd >= 0) write_last_bytes(g_screen_fd, g_emergency, g_emergency_size);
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
  emergency_restore();
  die_of(signal);
}

// An arithmetic fault while the game runs: the fatal error report, the
// terminal put back, status 1.
extern "C" void on_division_fault(int signal, siginfo_t* info, void*) {
  if (stays_ignored(signal, info)) return;
  // The report goes where every report goes: standard output, which is the
  // screen when it is a terminal.
  const std::string_view report = fault_report();
  write_last_bytes(STDOUT_FILENO, report.data(), report.size());
  emergency_restore();
  ::_exit(1);
}

// Faults before the console has taken the terminal: nothing to put back.
extern "C" void on_early_fault(int signal) {
  const std::string_view report = signal == SIGFPE ? kEarlyDivision : kEarlyStackOverflow;
  write_last_bytes(STDOUT_FILENO, report.data(), report.size());
  ::_exit(kEarlyFaultStatus);
}

// The actions the game found, put back at the end. Kept here rather than on
// the stack, which is at its smallest at start (the out-of-stack check comes
// after the handlers are in place).
struct SavedAction {
  int signal;
  struct sigaction action;
};
// Room for every signal that install_signal_handlers() sets: the event and
// ending signals, SIGFPE and SIGPIPE.
constexpr std::size_t kSavedCapacity = std::size(kEventSignals) + std::size(kEndingSignals) + 2;
SavedAction g_saved[kSavedCapacity];
std::size_t g_saved_count = 0;

// Sets one signal's action and keeps the one it had.
void install(int signal, const struct sigaction& action) {
  if (g_saved_count < kSavedCapacity && ::sigaction(signal, &action, &g_saved[g_saved_count].action) == 0) {
    g_saved[g_saved_count++].signal = signal;
  }
}

}  // namespace

void prepare_signals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction found {};
    g_ignored_at_start[signal] = ::sigaction(signal, nullptr, &found) == 0 &&
                                 (found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN;
  }
  // Mapped rather than static: its pages cost a game nothing until a handler
  // runs on them, and the small state that every game writes stays on few
  // pages. Without it, the handlers run on the stack they interrupt.
  void* stack = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack != MAP_FAILED) {
    stack_t alternate {};
    alternate.ss_sp = stack;
    alternate.ss_size = kAlternateStackSize;
    ::sigaltstack(&alternate, nullptr);
  }
  for (int signal : {SIGFPE, SIGSEGV}) {
    struct sigaction action {};
    action.sa_handler = on_early_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

bool install_signal_handlers(std::function<void()>& put_back) {
  if (!open_pipe(g_signal_pipe)) return false;
  // The event signals block each other while one's handler runs: their
  // handlers then run in the order the signals came, which a stop and the
  // SIGCONT that cancels it need (the kernel runs the handler of a signal
  // that comes while another's is being entered first).
  struct sigaction action {};
  for (const auto& entry : kEventSignals) sigaddset(&action.sa_mask, entry.signal);
  action.sa_handler = on_event_signal;
  action.sa_flags = SA_RESTART;
  // A signal ignored at start stays ignored; SIGWINCH and SIGCONT end and
  // stop nothing either way, so they are always watched.
  for (const auto& entry : kEventSignals) {
    if (g_ignored_at_start[entry.signal] && entry.signal != SIGWINCH && entry.signal != SIGCONT) {
      continue;
    }
    install(entry.signal, action);
  }
  // The handler resets the default action itself, since a fault signal that
  // stays ignored returns.
  sigemptyset(&action.sa_mask);
  action.sa_sigaction = on_ending_signal;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  for (int signal : kEndingSignals) {
    const bool fault = std::find(std::begin(kFaultSignals), std::end(kFaultSignals), signal) !=
                       std::end(kFaultSignals);
    if (g_ignored_at_start[signal] && !fault) continue;
    install(signal, action);
  }
  action.sa_sigaction = on_division_fault;
  install(SIGFPE, action);
  action.sa_handler = SIG_IGN;
  action.sa_flags = 0;
  install(SIGPIPE, action);
  // Blocked by the parent, they would never reach their handlers; the other
  // signals' mask is left as found, as ignored ones stay ignored.
  sigset_t always_watched;
  sigemptyset(&always_watched);
  sigaddset(&always_watched, SIGWINCH);
  sigaddset(&always_watched, SIGCONT);
  ::sigprocmask(SIG_UNBLOCK, &always_watched, nullptr);

  put_back = [] {
    for (std::size_t i = 0; i < g_saved_count; ++i) {
      ::sigaction(g_saved[i].signal, &g_saved[i].action, nullptr);
    }
    g_saved_count = 0;
  };
  return true;
}

int signal_events_fd() { return g_signal_pipe[0]; }

SignalEvents take_signal_events() {
  SignalEvents events;
  char bytes[32];
  ssize_t n = 0;
  while ((n = ::read(g_signal_pipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      switch (bytes[i]) {
        case 'W': events.resized = true; break;
        case 'C': events.continued = true; break;
        case 'I': events.interrupted = true; break;
        case 'T': events.stop_requested = true; break;
        default: break;
      }
    }
  }
  return events;
}

void stop_process() {
  emergency_restore();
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

void keep_for_emergency(int screen_fd, int termios_fd, const struct termios& found) {
  SignalBlock block;
  g_screen_fd = screen_fd;
  g_termios_fd = termios_fd;
  g_saved_termios = found;
  g_have_termios = termios_fd >= 0;
}

void forget_emergency_screen() {
  SignalBlock block;
  g_screen_fd = -1;
}

void forget_emergency() {
  SignalBlock block;
  g_have_termios = false;
  g_screen_fd = -1;
  g_emergency_size = 0;
}

bool add_emergency_reset(std::string_view bytes) {
  SignalBlock block;
  if (g_emergency_size + bytes.size() > kEmergencyCapacity) {
    g_emergency_whole = false;
    return false;
  }
  // Undo runs last step first, so a new step's bytes go in front.
  std::memmove(g_emergency + bytes.size(), g_emergency, g_emergency_size);
  std::memcpy(g_emergency, bytes.data(), bytes.size());
  g_emergency_size += bytes.size();
  return true;
}

std::string_view emergency_resets() { return std::string_view(g_emergency, g_emergency_size); }

bool emergency_resets_whole() { return g_emergency_whole; }

void discard_input_at_emergency_end() {
  SignalBlock block;
  g_discard_input_at_end = true;
}

void note_terminal_taken() { g_restored = 0; }

SignalBlock::SignalBlock() {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &old_);
}

SignalBlock::~SignalBlock() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace unix_host
