// The program's entry: start the console, play the story, and end as the
// story's last step would should the story ever return.
#include "console/game_console.h"
#include "story/runner.h"
#include "terminal/terminal_front_end.h"
#include "unix/call_site_console.h"
#include "unix/unix_host.h"

int main() {
  console::UnixHost host;
  console::TerminalFrontEnd front_end(host);
  console::GameConsole game(front_end);
  game.start_console();
  console::CallSiteConsole console(game);
  story::run_story(console);
  game.end_program();
}
