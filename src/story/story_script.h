// The constant, ordered story script of the game.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "story/scene.h"

namespace story {

// The most UTF-8 bytes a line of the script holds: the size of the buffer a
// line's code page 437 codes are written into.
inline constexpr std::size_t kMaxLineBytes = 128;

// The script as written in the source, in script order: constant data
// without a pointer, which every running game shares; the row at place
// n - 1 has id n.
std::size_t script_scene_count();
ScriptScene script_scene(std::size_t place);
// The step at `index` of the script's list of steps (ScriptScene::first_step on).
ScriptStep script_step(std::size_t index);

// The same scenes as values, their texts in code page 437, for checking the
// script; built on first use. The game itself plays script_table().
const std::vector<Scene>& story_script();

// The first broken invariant of a script, or an empty text when it has none:
// ids without gaps, `clear` first and nowhere else, tests "1", "2", "3", "4"
// in order and as many as 1, 2 or 4 (none only in the last scene, which ends
// with `end`), every target a scene, no test leading to scene 1.
std::string check_script(const std::vector<Scene>& script);

}  // namespace story
