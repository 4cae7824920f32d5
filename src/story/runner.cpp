/*
 * Walks the scene table as a small state machine: the steps of a scene go to the console in order,
 * the answer picks the next row, and the only state is the index of the current row. A false from
 * the step helpers travels up and stops the walk at once.
 */
#include "story/runner.h"

#include "story/story_script.h"

namespace story {

namespace {

// Runs one step. Returns false when the step ended the program.
bool run_step(console::Console& console, const SceneStep& step) {
  switch (step.kind) {
    case StepKind::clear: console.clear_screen(); break;
    case StepKind::color: console.set_color(step.color_code); break;
    case StepKind::line: console.print_line(step.text); break;
    case StepKind::pause: console.pause_seconds(step.seconds); break;
    case StepKind::end: console.end_program(); return false;
  }
  return true;
}

bool run_steps(console::Console& console, const std::vector<SceneStep>& steps) {
  for (const SceneStep& step : steps) {
    if (!run_step(console, step)) return false;
  }
  return true;
}

}  // namespace

void run_story(console::Console& console, const std::vector<Scene>& script) {
  std::size_t current = 0;
  while (current < script.size()) {
    const Scene& scene = script[current];
    if (!run_steps(console, scene.steps)) return;
    const AnswerTest* match = nullptr;
    if (!scene.tests.empty()) {
      console.read_answer();
      for (const AnswerTest& test : scene.tests) {
        if (console.answer_equals(test.expected)) {
          match = &test;
          break;
        }
      }
    }
    if (match != nullptr) {
      // Targets count from 1 and the index from 0: answer "2" in scene 1 has target 4, so index 3
      // plays next and the no-match steps are skipped.
      current = static_cast<std::size_t>(match->target - 1);
      continue;
    }
    if (!run_steps(console, scene.no_match_steps)) return;
    ++current;
  }
}

void run_story(console::Console& console) { run_story(console, story_script()); }

}  // namespace story
