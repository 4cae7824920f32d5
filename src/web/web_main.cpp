// The program's entry on a web page: the game's console over the page, the
// story, and the end the story's last step would make should it ever return.
#include "console/game_console.h"
#include "story/runner.h"
#include "web/web_front_end.h"

int main() {
  web::WebFrontEnd front_end;
  console::GameConsole console(front_end);
  console.start_console();
  story::run_story(console);
  console.end_program();
}
