// The program's entry: start the console, play the story, and end as the
// story's last step would should the story ever return.
#include "terminal/host.h"
#include "terminal/terminal_front_end.h"
#include "story/runner.h"

int main() {
  console::UnixHost host;
  console::TerminalConsole console(host);
  console.start_console();
  story::run_story(console);
  console.end_program();
}
