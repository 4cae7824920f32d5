// The scene model of the story: steps, answer tests and the scene table row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace story {

// The number of a scene, 1 to 29, equal to its place in the script.
using SceneId = int;

// What a step of a scene does.
enum class StepKind : std::uint8_t { clear, color, line, pause, end };

// One step of the written script: a `line` step's text is UTF-8, as the
// source shows it; `value` is a `color` step's colour code or a `pause`
// step's seconds.
struct ScriptStep {
  StepKind kind = StepKind::clear;
  std::uint8_t value = 0;
  std::string_view text;
};

// The answer tests of a written scene by target: the first for "1", the
// second for "2", ...
struct ScriptTargets {
  std::uint8_t count = 0;
  std::uint8_t targets[4] = {};
};

// One row of the written script as the runner reads it: its steps, then its
// no-match steps, by their place in the script's list of steps. An
// unmatched answer goes on to the next row.
struct ScriptScene {
  SceneId id = 0;
  std::string_view name;
  std::size_t first_step = 0;
  std::size_t step_count = 0;
  std::size_t no_match_count = 0;
  ScriptTargets tests;
};

// One step of a scene as values; only the field that `kind` names is
// meaningful.
// `text` holds code page 437 codes.
struct SceneStep {
  StepKind kind = StepKind::clear;
  int color_code = 0;
  std::string text;
  int seconds = 0;
};

// One test of a scene: the answer that leads to `target`.
struct AnswerTest {
  std::string expected;
  SceneId target = 0;
};

// One row of the script as values. Invariant: `steps` starts with the scene's only
// `clear` step; `tests` has 0, 1, 2 or 4 entries expecting "1", "2", "3", "4".
struct Scene {
  SceneId id = 0;
  std::string name;
  std::vector<SceneStep> steps;
  std::vector<AnswerTest> tests;
  std::vector<SceneStep> no_match_steps;
};

}  // namespace story
