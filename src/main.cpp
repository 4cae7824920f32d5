// The program's entry: answer the command line, start the console, play the
// story, and end as the story's last step would should the story ever return.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "console/game_console.h"
#include "story/runner.h"
#include "terminal/terminal_front_end.h"
#include "unix/call_site_recorder.h"
#include "unix/process_guard.h"
#include "unix/unix_host.h"
#include "version.h"

namespace {

constexpr char kUsage[] = "Usage: virpeloka [-h | --help | --version] [--]\n";
constexpr char kHelp[] =
    "VIRPELOKA 3: a small text adventure in Finnish, played on an emulated PC\n"
    "text screen in your terminal. Find Mr. Kvirbel by any means: type the\n"
    "number of a choice after the prompt \"? \" and press Enter; any other answer\n"
    "goes on to the next scene. Ctrl+C breaks the game off.\n"
    "The keys of the answer line: man 6 virpeloka\n";
constexpr char kTryHelp[] = "Try 'virpeloka --help' for more information.\n";
// The lines after the name and version, as GNU programs print them.
constexpr char kVersionNotice[] =
    "Copyright (C) 2026 the virpeloka developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
// Exit status for a command line the program does not take.
constexpr int kUsageStatus = 2;

// The argument as the report shows it: in single quotes, or, when it holds
// a quote, a control byte or any byte outside printable ASCII, in the shell's
// $'...' form with those bytes escaped, so that no byte of it reaches the
// terminal as a control (ESC, BEL, a C1 code, a broken UTF-8 sequence) and
// the text can be typed back into a shell.
std::string quoted_argument(const char* argument) {
  bool plain = true;
  for (const char* p = argument; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte > 0x7e || byte == '\'') plain = false;
  }
  if (plain) return std::string("'") + argument + "'";
  std::string quoted = "$'";
  for (const char* p = argument; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    switch (byte) {
      case '\a': quoted += "\\a"; break;
      case '\b': quoted += "\\b"; break;
      case '\t': quoted += "\\t"; break;
      case '\n': quoted += "\\n"; break;
      case '\v': quoted += "\\v"; break;
      case '\f': quoted += "\\f"; break;
      case '\r': quoted += "\\r"; break;
      case 0x1b: quoted += "\\e"; break;
      case '\'': quoted += "\\'"; break;
      case '\\': quoted += "\\\\"; break;
      default:
        if (byte < 0x20 || byte > 0x7e) {
          char escape[5];
          std::snprintf(escape, sizeof escape, "\\x%02x", byte);
          quoted += escape;
        } else {
          quoted += static_cast<char>(byte);
        }
    }
  }
  return quoted + "'";
}

// Answers -h/--help and --version, and refuses any other argument, before
// anything touches the terminal; "--" ends the options, and nothing may
// follow it, since the game takes no operands. Returns the exit status when
// the program ends here; nothing when the game is to start.
std::optional<int> answer_command_line(int argc, char** argv) {
  const char* first_option = nullptr;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const bool known = std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0 ||
                       std::strcmp(argument, "--version") == 0;
    if (!options_ended && std::strcmp(argument, "--") == 0) {
      options_ended = true;
    } else if (!options_ended && known) {
      if (first_option == nullptr) first_option = argument;
    } else {
      std::fprintf(stderr, "virpeloka: unknown argument %s\n%s%s", quoted_argument(argument).c_str(),
                   kUsage, kTryHelp);
      return kUsageStatus;
    }
  }
  if (first_option == nullptr) return std::nullopt;
  // The first option acts: --help --version prints the help. A write that
  // fails, early or at the flush, leaves its reason in errno.
  errno = 0;
  if (std::strcmp(first_option, "--version") == 0) {
    std::printf("virpeloka %s\n%s", kVersion, kVersionNotice);
  } else {
    std::printf("%s%sReport bugs to the %s.\n", kUsage, kHelp, kBugAddress);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    std::fprintf(stderr, "virpeloka: cannot write standard output%s%s\n", error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    return 1;
  }
  return 0;
}

// The game from the host's start to its end, which ends the process.
void play(void* process_guard) {
  unix_host::ProcessGuard& guard = *static_cast<unix_host::ProcessGuard*>(process_guard);
  unix_host::UnixHost host;
  terminal::TerminalFrontEnd front_end(host, &unix_host::ProcessGuard::exit);
  console::GameConsole game(front_end);
  guard.set_fault_report(console::arithmetic_fault_report());
  game.start_console(guard.stack_limit());
  unix_host::CallSiteRecorder recorder(game);
  story::run_story(recorder);
  game.end_program();
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = answer_command_line(argc, argv)) return *status;
  unix_host::ProcessGuard guard;
  // Under a stack limit below what the story needs, the start's check ends
  // the game with its report: that report and the way out run on a stack of
  // the size the check demands.
  guard.run(play, &guard, console::kStoryStackBytes);
}
