#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace testterm {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often wait_until looks at its condition while nothing is written.
constexpr milliseconds kPollStep(10);
// How long the output of a child that has just ended may still trickle in
// from the kernel's buffers.
constexpr milliseconds kDrainQuiet(50);
// How long a write to the terminal may stay blocked before the session gives up.
constexpr milliseconds kWriteLimit(5000);

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Moves `fd` to a number of 3 or more, close-on-exec, so that a parent run
// without standard streams never hands fds 0 to 2 to the terminal or files.
int high_fd(int fd, const char* what) {
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) fail(what);
  close(fd);
  return moved;
}

milliseconds until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return std::max(left, milliseconds(0));
}

void append_hex(std::string& out, const char* name, unsigned long value) {
  char text[48];
  std::snprintf(text, sizeof text, "%s=%08lx ", name, value);
  out += text;
}

// How the child's process starts, built before fork.
struct ChildSetup {
  int slave_fd;
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  bool own_session;
  bool controlling_terminal;
  const std::vector<int>* closed_fds;
  const std::vector<int>* ignored_signals;
  const std::vector<int>* blocked_signals;
};

// The child's side after fork: the terminal becomes its standard streams and,
// in a session of its own, its controlling terminal; signals are as a fresh
// process has them (but those to be ignored), no core file is written, then
// exec. Only async-signal-safe calls.
[[noreturn]] void exec_child(const ChildSetup& setup, char** argv, char** envp) {
  const int slave_fd = setup.slave_fd;
  if (setup.own_session) {
    setsid();
    if (setup.controlling_terminal) ioctl(slave_fd, TIOCSCTTY, 0);
  } else {
    setpgid(0, 0);
  }
  // A child killed by SIGSEGV, SIGQUIT or SIGABRT leaves no core file.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  dup2(setup.stdin_fd >= 0 ? setup.stdin_fd : slave_fd, STDIN_FILENO);
  dup2(setup.stdout_fd >= 0 ? setup.stdout_fd : slave_fd, STDOUT_FILENO);
  dup2(setup.stderr_fd >= 0 ? setup.stderr_fd : slave_fd, STDERR_FILENO);
  close_range(3, ~0U, 0);
  for (int fd : *setup.closed_fds) close(fd);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  for (int sig : *setup.ignored_signals) signal(sig, SIG_IGN);
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : *setup.blocked_signals) sigaddset(&mask, sig);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  environ = envp;
  execvp(argv[0], argv);
  const char message[] = "pty_session: exec failed\r\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  _exit(127);
}

}  // namespace

PtySession::PtySession(const PtyOptions& options, std::vector<std::string> argv)
    : screen_(std::make_unique<VtScreen>(options.rows, options.columns, options.erase)),
      answer_queries_(options.answer_queries),
      extra_replies_(options.extra_replies),
      reply_delay_(options.reply_delay),
      reply_byte_interval_(options.reply_byte_interval) {
  if (argv.empty()) throw std::invalid_argument("PtySession: no program");

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  master_fd_ = high_fd(master, "dup master");
  slave_fd_ = high_fd(slave, "dup slave");
  if (fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK) != 0) fail("O_NONBLOCK");
  initial_settings_ = terminal_settings();

  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  if (options.stdin_fd >= 0) {
    stdin_fd = fcntl(options.stdin_fd, F_DUPFD_CLOEXEC, 3);
    if (stdin_fd < 0) fail("dup stdin_fd");
  } else if (!options.stdin_path.empty()) {
    stdin_fd = open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stdin_fd < 0) fail("open " + options.stdin_path);
    stdin_fd = high_fd(stdin_fd, "dup stdin");
  }
  if (options.stdout_fd >= 0) {
    stdout_fd = fcntl(options.stdout_fd, F_DUPFD_CLOEXEC, 3);
    if (stdout_fd < 0) fail("dup stdout_fd");
  } else if (!options.stdout_path.empty()) {
    stdout_fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (stdout_fd < 0) fail("open " + options.stdout_path);
    stdout_fd = high_fd(stdout_fd, "dup stdout");
  }
  if (!options.stderr_path.empty()) {
    stderr_fd = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (stderr_fd < 0) fail("open " + options.stderr_path);
    stderr_fd = high_fd(stderr_fd, "dup stderr");
  }

  // Everything the child needs is built before fork: it may not allocate.
  std::vector<char*> child_argv;
  for (std::string& arg : argv) child_argv.push_back(arg.data());
  child_argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    if (variable.starts_with("TERM=") || variable.starts_with("LINES=") ||
        variable.starts_with("COLUMNS=") || variable.starts_with("TMUX=")) {
      continue;
    }
    // A variable the test sets replaces the test runner's own.
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& entry : options.environment) replaced = replaced || entry.starts_with(name);
    if (replaced) continue;
    env_strings.emplace_back(variable);
  }
  env_strings.push_back("TERM=" + options.term);
  env_strings.insert(env_strings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> child_env;
  for (std::string& entry : env_strings) child_env.push_back(entry.data());
  child_env.push_back(nullptr);

  const ChildSetup setup{slave_fd_,
                         stdin_fd,
                         stdout_fd,
                         stderr_fd,
                         options.own_session,
                         options.controlling_terminal,
                         &options.closed_fds,
                         &options.ignored_signals,
                         &options.blocked_signals};
  if (!options.typed_before_start.empty()) write_master(options.typed_before_start, false);
  pid_ = fork();
  if (pid_ == 0) exec_child(setup, child_argv.data(), child_env.data());
  int fork_errno = errno;
  // Also from this side, so that the group exists before the first signal
  // to it (EACCES once the child has exec'd, which has then set it itself).
  if (pid_ > 0 && !options.own_session) setpgid(pid_, pid_);
  if (stdin_fd >= 0) close(stdin_fd);
  if (stdout_fd >= 0) close(stdout_fd);
  if (stderr_fd >= 0) close(stderr_fd);
  if (pid_ < 0) {
    errno = fork_errno;
    fail("fork");
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exit_) {
    // The child called setsid, so its id is also its process group's.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_fd_ >= 0) close(master_fd_);
  if (slave_fd_ >= 0) close(slave_fd_);
}

void PtySession::send(std::string_view bytes) { write_master(bytes, true); }

void PtySession::settle(milliseconds quiet, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto quiet_until = Clock::now() + quiet;
  for (;;) {
    auto wait = std::min(until(quiet_until), until(deadline));
    if (wait <= milliseconds(0)) return;
    if (pump(wait)) quiet_until = Clock::now() + quiet;
  }
}

bool PtySession::wait_until(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    auto left = until(deadline);
    if (left <= milliseconds(0)) return false;
    pump(std::min(left, kPollStep));
  }
}

bool PtySession::wait_for_text(std::string_view text, milliseconds limit) {
  return wait_until([&] { return screen_contains(text); }, limit);
}

std::optional<ExitResult> PtySession::wait_exit(milliseconds limit) {
  if (exit_) return exit_;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      ExitResult result;
      if (WIFEXITED(status)) {
        result.exited = true;
        result.status = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
      }
      exit_ = result;
      settle(kDrainQuiet, milliseconds(1000));
      return exit_;
    }
    if (reaped < 0 && errno != EINTR) fail("waitpid");
    auto left = until(deadline);
    if (left <= milliseconds(0)) return std::nullopt;
    pump(std::min(left, kPollStep));
  }
}

std::optional<ExitResult> PtySession::wait_exit_unread(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
        errno != EINTR) {
      fail("waitid");
    }
    // Ended: wait_exit() reaps it and reads what it wrote.
    if (info.si_pid == pid_) return wait_exit(limit);
    if (until(deadline) <= milliseconds(0)) return std::nullopt;
    poll(nullptr, 0, static_cast<int>(kPollStep.count()));
  }
}

void PtySession::send_signal(int signal) {
  if (!exit_ && kill(pid_, signal) != 0) fail("kill");
}

void PtySession::suspend_output(bool suspended) {
  if (tcflow(slave_fd_, suspended ? TCOOFF : TCOON) != 0) fail("tcflow");
}

void PtySession::resize(int rows, int columns) {
  screen_->resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // TIOCSWINSZ: the kernel sends SIGWINCH to the terminal's foreground group.
  if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

VtScreen& PtySession::screen() { return *screen_; }

const std::string& PtySession::output() const { return output_; }

std::string PtySession::terminal_settings() const {
  termios settings{};
  // On Linux the master side reports the settings of the slave side.
  if (tcgetattr(master_fd_, &settings) != 0) fail("tcgetattr");
  std::string text;
  append_hex(text, "iflag", settings.c_iflag);
  append_hex(text, "oflag", settings.c_oflag);
  append_hex(text, "cflag", settings.c_cflag);
  append_hex(text, "lflag", settings.c_lflag);
  text += "cc=";
  for (cc_t value : settings.c_cc) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(value));
    text += hex;
  }
  return text;
}

const std::string& PtySession::initial_terminal_settings() const { return initial_settings_; }

int PtySession::child_pid() const { return pid_; }

bool PtySession::stopped() const {
  if (exit_) return false;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::stringstream content;
  content << stat.rdbuf();
  // pid (comm) state ...: the name may hold blanks and parentheses.
  const std::string text = content.str();
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'T';
}

bool PtySession::in_write() const {
  if (exit_) return false;
  // The number of the system call the child is in, first of the line.
  std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
  long number = -1;
  return (syscall >> number) && number == SYS_write;
}

long PtySession::write_calls() const {
  std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  throw std::runtime_error("no write count in /proc/" + std::to_string(pid_) + "/io");
}

int PtySession::terminal_status_flags() const {
  const int flags = fcntl(slave_fd_, F_GETFL);
  if (flags < 0) fail("F_GETFL");
  return flags;
}

std::optional<milliseconds> PtySession::send_due_replies() {
  const auto now = Clock::now();
  std::size_t sent = 0;
  while (sent < due_replies_.size() && due_replies_[sent].due <= now) {
    write_master(due_replies_[sent].bytes, false);
    ++sent;
  }
  due_replies_.erase(due_replies_.begin(), due_replies_.begin() + static_cast<std::ptrdiff_t>(sent));
  if (due_replies_.empty()) return std::nullopt;
  // Rounded up, so that a wait of it reaches the time.
  return std::chrono::ceil<milliseconds>(due_replies_.front().due - now);
}

bool PtySession::pump(milliseconds timeout) {
  if (const std::optional<milliseconds> next = send_due_replies()) timeout = std::min(timeout, *next);
  pollfd watch{master_fd_, POLLIN, 0};
  int ready = poll(&watch, 1, static_cast<int>(timeout.count()));
  if (ready < 0) {
    if (errno == EINTR) return false;
    fail("poll");
  }
  if (ready == 0) return false;
  if ((watch.revents & POLLIN) == 0) {
    // A hang-up without data (no slave side left): nothing will come.
    poll(nullptr, 0, static_cast<int>(timeout.count()));
    return false;
  }
  return read_available();
}

bool PtySession::read_available() {
  bool any = false;
  char buffer[4096];
  for (;;) {
    ssize_t count = read(master_fd_, buffer, sizeof buffer);
    if (count > 0) {
      take_output(std::string_view(buffer, static_cast<std::size_t>(count)));
      any = true;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // EAGAIN: all read for now; EIO or 0: the slave side is gone.
    return any;
  }
}

void PtySession::take_output(std::string_view bytes) {
  const std::size_t old_size = output_.size();
  output_ += bytes;
  std::string replies = extra_replies_from(old_size);
  screen_->feed(bytes);
  replies += screen_->take_replies();
  if (!answer_queries_ || replies.empty()) return;
  if (reply_delay_ == milliseconds(0) && reply_byte_interval_ == milliseconds(0)) {
    write_master(replies, false);
    return;
  }
  // Each answer after the delay, its bytes one interval apart and never
  // ahead of the answers before it.
  auto due = Clock::now() + reply_delay_;
  if (!due_replies_.empty()) due = std::max(due, due_replies_.back().due);
  if (reply_byte_interval_ == milliseconds(0)) {
    due_replies_.push_back(DueReply{due, replies});
    return;
  }
  for (char byte : replies) {
    due += reply_byte_interval_;
    due_replies_.push_back(DueReply{due, std::string(1, byte)});
  }
}

void PtySession::write_master(std::string_view bytes, bool read_meanwhile) {
  const auto deadline = Clock::now() + kWriteLimit;
  while (!bytes.empty()) {
    ssize_t count = write(master_fd_, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) fail("write to the terminal");
    if (until(deadline) <= milliseconds(0)) {
      throw std::runtime_error("write to the terminal blocked: the child reads no input");
    }
    pollfd watch{master_fd_, static_cast<short>(POLLOUT | (read_meanwhile ? POLLIN : 0)), 0};
    if (poll(&watch, 1, static_cast<int>(kPollStep.count())) > 0 && (watch.revents & POLLIN)) {
      read_available();
    }
  }
}

std::string PtySession::extra_replies_from(std::size_t from) const {
  std::vector<std::pair<std::size_t, const std::string*>> found;
  for (const ExtraReply& extra : extra_replies_) {
    if (extra.query.empty()) continue;
    // A query that ends at or after `from` starts at most size - 1 before it.
    std::size_t start = from >= extra.query.size() - 1 ? from - (extra.query.size() - 1) : 0;
    for (std::size_t at = output_.find(extra.query, start); at != std::string::npos;
         at = output_.find(extra.query, at + 1)) {
      found.emplace_back(at, &extra.reply);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string replies;
  for (const auto& entry : found) replies += *entry.second;
  return replies;
}

bool PtySession::screen_contains(std::string_view text) const {
  for (int row = 1; row <= screen_->rows(); ++row) {
    if (screen_->row_text(row).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace testterm
