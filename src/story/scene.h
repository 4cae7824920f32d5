// The scene model of the story: steps, answer tests and the scene table row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace story {

// The number of a scene, 1 to 29, equal to its place in the script.
using SceneId = int;

// What a step of a scene does.
enum class StepKind : std::uint8_t { clear, color, line, pause, end };

// One step of a scene; only the field that `kind` names is meaningful.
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

// One row of the script. Invariant: `steps` starts with the scene's only
// `clear` step; `tests` has 0, 1, 2 or 4 entries expecting "1", "2", "3", "4".
struct Scene {
  SceneId id = 0;
  std::string name;
  std::vector<SceneStep> steps;
  std::vector<AnswerTest> tests;
  std::vector<SceneStep> no_match_steps;
};

}  // namespace story
