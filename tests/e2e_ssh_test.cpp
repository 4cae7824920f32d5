// The game hosted over SSH: an sshd of the test's own on 127.0.0.1 (a free
// port, a throwaway host key, a throwaway client key, the test's own user)
// whose ForceCommand is the game, and an ssh client in a pseudo-terminal
// that plays the shortest road to the credits.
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
    // The locked-down account's settings (doc/notes), with the game behind
    // a note of the TERM it was given.
    const std::string force_command =
        "printenv TERM >'" + dir_.file("term") + "'; exec '" + VIRPELOKA_BINARY + "'";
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
                   "ForceCommand " + force_command + "\n" +
                   "PermitTTY yes\n"
                   "PermitUserRC no\n"
                   "PermitUserEnvironment no\n"
                   "AllowTcpForwarding no\n"
                   "AllowStreamLocalForwarding no\n"
                   "AllowAgentForwarding no\n"
                   "X11Forwarding no\n"
                   "PermitTunnel no\n"
                   "PrintMotd no\n"
                   "PrintLastLog no\n"
                   "Subsystem none /bin/false\n"
                   "MaxSessions 1\n");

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
            user_ + "@127.0.0.1"};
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
  EXPECT_EQ(read_file(dir_.file("term")), options.term + "\n");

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

}  // namespace
