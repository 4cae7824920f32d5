// The runner that plays the story script on a console.
#pragma once

#include "console/console_operations.h"
#include "story/scene.h"

namespace story {

// Plays the game's script from its first scene: each scene's steps, then its
// answer and tests; an unmatched answer runs the no-match steps and falls
// through to the next scene. Returns after an `end` step (a console whose
// end_program returns) or when it moves past the last scene.
void run_story(console::ConsoleOperations& console);

}  // namespace story
