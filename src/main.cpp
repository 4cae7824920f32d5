// The program's entry: start the console, play the story, and end as the
// story's last step would should the story ever return.
#include "console/host.h"
#include "console/terminal_console.h"
#include "story/runner.h"

int main() {
  console::UnixHost host;
  console::TerminalConsole console(host);
  console.start_console();
  story::run_story(console);
  console.end_program();
}
