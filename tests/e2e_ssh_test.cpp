// The game hosted over SSH as the README's guide sets it up: an sshd of the
// test's own on 127.0.0.1 (a free port, a throwaway host key, a throwaway
// client key, the test's own user in the guide's Match block, whose
// ForceCommand is the game), and an ssh client in a pseudo-terminal that
// plays the shortest road to the credits, or freezes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"
#include "vterm_screen.h"

namespace {

using testterm::dump;
using testterm::exited_with;
using testterm::kOpening;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::read_file;
using testterm::rows_read;
using testterm::TempDir;
using testterm::write_file;

// sshd's privilege separation folder, which a root sshd needs and a machine
// without a running sshd may lack: made for the test, and removed after it
// when the test made it.
constexpr const char* kPrivilegeSeparationDir = "/run/sshd";

// The intervals of sshd's checks that the client still answers, and how many
// unanswered ones end the connection: small here, so that a dead
// connection's end is seen in a few seconds (the guide's are 10 s and 2).
constexpr int kClientAliveInterval = 1;
constexpr int kClientAliveCountMax = 2;

// What the player's client sends besides TERM, which Debian's main
// sshd_config accepts (AcceptEnv LANG LC_*) and which the game must not get.
constexpr const char* kClientEnvironment = "SetEnv=LANG=fi_FI.UTF-8 LC_ALL=fi_FI.UTF-8";

std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent of process `pid` (from /proc/PID/stat), or -1 once it is gone.
pid_t parent_of(pid_t pid) {
  const std::string stat = proc_file(pid, "stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream rest(stat.substr(name_end + 1));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  return state == 'Z' ? -1 : parent;
}

std::string command_name(pid_t pid) {
  std::string name = proc_file(pid, "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The processes below `ancestor` that are no sshd: the games of its sessions.
std::vector<pid_t> sessions_games(pid_t ancestor) {
  std::vector<pid_t> games;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return games;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 1 || command_name(static_cast<pid_t>(pid)) == "sshd") continue;
    for (pid_t up = parent_of(static_cast<pid_t>(pid)); up > 1; up = parent_of(up)) {
      if (up == ancestor) {
        games.push_back(static_cast<pid_t>(pid));
        break;
      }
    }
  }
  closedir(proc);
  return games;
}

// A TCP port on 127.0.0.1 that nothing listens on now.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Whether something accepts connections on 127.0.0.1:port.
bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

class SshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    user_ = user->pw_name;
    if (getuid() == 0 && mkdir(kPrivilegeSeparationDir, 0755) == 0) made_privilege_dir_ = true;

    for (const char* key : {"host_key", "client_key"}) {
      const std::string command = std::string(SSH_KEYGEN_BINARY) + " -q -t ed25519 -N '' -f '" +
                                  dir_.file(key) + "' </dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    port_ = free_port();
    ASSERT_GT(port_, 0);
    write_file(dir_.file("authorized_keys"), read_file(dir_.file("client_key.pub")));
    write_file(dir_.file("known_hosts"),
               "[127.0.0.1]:" + std::to_string(port_) + " " + read_file(dir_.file("host_key.pub")));
    // The main section as far as a test's own sshd needs it, with Debian's
    // AcceptEnv; then the guide's Match block for the player's account, with
    // the test's own short alive checks.
    write_file(dir_.file("sshd_config"),
               "ListenAddress 127.0.0.1:" + std::to_string(port_) + "\n" +
                   "HostKey " + dir_.file("host_key") + "\n" +
                   "PidFile " + dir_.file("sshd.pid") + "\n" +
                   "AuthorizedKeysFile " + dir_.file("authorized_keys") + "\n" +
                   "AuthenticationMethods publickey\n"
                   "PasswordAuthentication no\n"
                   "KbdInteractiveAuthentication no\n"
                   "UsePAM no\n"
                   // The test's files live in a shared temporary folder.
                   "StrictModes no\n"
                   "PermitRootLogin yes\n"
                   "PermitUserEnvironment no\n"
                   "AcceptEnv LANG LC_*\n"
                   "PrintMotd no\n"
                   "PrintLastLog no\n"
                   "Subsystem none /bin/false\n"
                   "Match User " + user_ + "\n" +
                   "    ForceCommand exec env -i TERM=\"$TERM\" '" + VIRPELOKA_BINARY + "'\n" +
                   "    PermitTTY yes\n"
                   "    AllowTcpForwarding no\n"
                   "    AllowStreamLocalForwarding no\n"
                   "    AllowAgentForwarding no\n"
                   "    X11Forwarding no\n"
                   "    PermitTunnel no\n"
                   "    PermitUserRC no\n"
                   "    MaxSessions 1\n"
                   "    ClientAliveInterval " + std::to_string(kClientAliveInterval) + "\n" +
                   "    ClientAliveCountMax " + std::to_string(kClientAliveCountMax) + "\n");

    sshd_ = fork();
    ASSERT_GE(sshd_, 0);
    if (sshd_ == 0) {
      const int log = open(dir_.file("sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
      }
      const std::string config = dir_.file("sshd_config");
      // -D: in the foreground, -e: its log to standard error.
      execl(SSHD_BINARY, SSHD_BINARY, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(port_)) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << read_file(dir_.file("sshd.log"));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void TearDown() override {
    if (sshd_ > 0) {
      kill(sshd_, SIGTERM);
      int status = 0;
      waitpid(sshd_, &status, 0);
    }
    if (made_privilege_dir_) rmdir(kPrivilegeSeparationDir);
  }

  // The client's command line: nothing from the user's own ssh settings.
  std::vector<std::string> client() const {
    return {SSH_BINARY, "-q", "-F", "/dev/null", "-t", "-p", std::to_string(port_),
            "-i", dir_.file("client_key"), "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
            "-o", "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + dir_.file("known_hosts"),
            "-o", kClientEnvironment, user_ + "@127.0.0.1"};
  }

  // The one game that the sshd runs, once it runs (-1 when none or more).
  pid_t the_game() const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      const std::vector<pid_t> games = sessions_games(sshd_);
      if (games.size() == 1) return games.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  TempDir dir_;
  std::string user_;
  int port_ = 0;
  pid_t sshd_ = -1;
  bool made_privilege_dir_ = false;
};

TEST_F(SshTest, ClientPlaysToTheCreditsAndGetsItsTerminalBack) {
  PtyOptions options;
  options.term = "xterm-256color";
  PtySession ssh(options, client());
  std::vector<std::string> opening = kOpening;
  opening.push_back("?");
  ASSERT_TRUE(ssh.wait_until([&] { return rows_read(ssh.screen(), 1, opening, 6); },
                             std::chrono::seconds(15)))
      << dump(ssh.screen()) << read_file(dir_.file("sshd.log"));

  // The game replaced the shell of the ForceCommand (exec): its parent is
  // the session's sshd. Its environment is the client's TERM alone, the
  // LANG and LC_ALL that the client sent and sshd accepted left out. (A cross
  // build's wrapper, a shell, adds its PWD.)
  const pid_t game = the_game();
  ASSERT_GT(game, 0);
  EXPECT_EQ(command_name(parent_of(game)), "sshd");
  std::vector<std::string> environment;
  std::istringstream variables(proc_file(game, "environ"));
  for (std::string variable; std::getline(variables, variable, '\0');) {
    if (variable.rfind("PWD=", 0) != 0) environment.push_back(variable);
  }
  EXPECT_EQ(environment, std::vector<std::string>{"TERM=" + options.term});

  // The road through the hold, typed ahead: grocery, took_potato,
  // market_hall, meat_counter, hounds_bone, hold, press_room.
  ssh.send("1\r1\r1\r3\r1\r1\r1\r");
  ASSERT_TRUE(ssh.wait_for_text("YRME KVIRBEL", std::chrono::seconds(10))) << dump(ssh.screen());
  ssh.settle();
  ssh.send("1\r");
  ASSERT_TRUE(exited_with(ssh.wait_exit(std::chrono::seconds(10)), 0)) << dump(ssh.screen());
  EXPECT_TRUE(rows_read(ssh.screen(), 1, {"KOODAUS - KALPURVO"}, 1)) << dump(ssh.screen());
  EXPECT_TRUE(ssh.screen().cursor_visible());
  EXPECT_EQ(ssh.terminal_settings(), ssh.initial_terminal_settings());
}

// A client that stops answering (frozen, as a dropped network leaves it,
// its connection still open) is found out by sshd's alive checks: once more
// checks than the count went unanswered, sshd ends the connection and the
// game ends on the hangup of its terminal, within the time the guide states
// for its settings: 2 x interval x (count + 1), what OpenSSH 9.2 takes
// (measured: 6.0 s for 1 s and 2, 8.0 s for 1 s and 3 or 2 s and 1).
TEST_F(SshTest, FrozenClientsGameEndsAfterTheAliveChecks) {
  PtyOptions options;
  options.term = "xterm-256color";
  PtySession ssh(options, client());
  ASSERT_TRUE(ssh.wait_for_text("Mr. Kvirbel", std::chrono::seconds(15)))
      << dump(ssh.screen()) << read_file(dir_.file("sshd.log"));
  const pid_t game = the_game();
  ASSERT_GT(game, 0);

  ASSERT_EQ(kill(ssh.child_pid(), SIGSTOP), 0);
  const auto frozen = std::chrono::steady_clock::now();
  const auto stated = std::chrono::seconds(2 * kClientAliveInterval * (kClientAliveCountMax + 1));
  // A second more for sshd's own timer and the game's end.
  const auto limit = frozen + stated + std::chrono::seconds(1);
  while (parent_of(game) > 0 && std::chrono::steady_clock::now() < limit + std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto ended = std::chrono::steady_clock::now();
  kill(ssh.child_pid(), SIGCONT);
  EXPECT_EQ(parent_of(game), -1) << "the game still runs" << read_file(dir_.file("sshd.log"));
  EXPECT_LE(ended, limit) << std::chrono::duration_cast<std::chrono::milliseconds>(ended - frozen).count()
                          << " ms after the client froze\n" << read_file(dir_.file("sshd.log"));
  // Not before the checks have gone unanswered: the alive checks ended it.
  EXPECT_GE(ended - frozen, std::chrono::seconds(kClientAliveInterval * (kClientAliveCountMax + 1)))
      << read_file(dir_.file("sshd.log"));
}

}  // namespace
