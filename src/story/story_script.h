// The constant, ordered story script of the game.
#pragma once

#include <string>
#include <vector>

#include "story/scene.h"

namespace story {

// All scenes in script order; the row at place n - 1 has id n. Built once, on
// first use, from the Finnish texts in the source, converted to code page 437.
const std::vector<Scene>& story_script();

// The first broken invariant of a script, or an empty text when it has none:
// ids without gaps, `clear` first and nowhere else, tests "1", "2", "3", "4"
// in order and as many as 1, 2 or 4 (none only in the last scene, which ends
// with `end`), every target a scene, no test leading to scene 1.
std::string check_script(const std::vector<Scene>& script);

}  // namespace story
