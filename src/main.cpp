// The program's entry: answer the command line, start the console, play the
// story, and end as the story's last step would should the story ever return.
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/game_console.h"
#include "story/runner.h"
#include "terminal/terminal_front_end.h"
#include "unix/call_site_console.h"
#include "unix/process_guard.h"
#include "unix/unix_host.h"
#include "version.h"

namespace {

constexpr char kUsage[] = "usage: virpeloka [--help | --version]\n";
constexpr char kHelp[] =
    "VIRPELOKA 3: a small text adventure in Finnish, played on an emulated PC\n"
    "text screen in your terminal. Find Mr. Kvirbel by any means: type the\n"
    "number of a choice after the prompt \"? \" and press Enter; any other answer\n"
    "goes on to the next scene. Ctrl+C breaks the game off.\n"
    "The keys of the answer line: man 6 virpeloka\n";
// Exit status for a command line the program does not take.
constexpr int kUsageStatus = 2;

// Answers --help and --version, and refuses any other argument, before
// anything touches the terminal. Returns the exit status when the program
// ends here; nothing when the game is to start (no arguments).
std::optional<int> answer_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0) {
      std::fprintf(stderr, "virpeloka: unknown argument '%s'\n%s", argv[i], kUsage);
      return kUsageStatus;
    }
  }
  if (argc < 2) return std::nullopt;
  // The first argument acts: --help --version prints the help.
  if (std::strcmp(argv[1], "--help") == 0) {
    std::printf("%s%s", kUsage, kHelp);
  } else {
    std::printf("virpeloka %s\n", kVersion);
  }
  if (std::fflush(stdout) != 0) {
    std::fputs("virpeloka: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = answer_command_line(argc, argv)) return *status;
  console::ProcessGuard guard;
  console::UnixHost host;
  console::TerminalFrontEnd front_end(host, &console::ProcessGuard::exit);
  console::GameConsole game(front_end);
  guard.set_fault_report(console::arithmetic_fault_report());
  game.start_console(guard.stack_limit());
  console::CallSiteConsole console(game);
  story::run_story(console);
  game.end_program();
}
