/*
 * Walks the script row by row: a scene's steps go to the console in order, then the answer picks
 * the next row. run_story holds the position, run_steps plays a stretch of steps, and run_step
 * turns one step into a console call. False from either helper means an `end` step was played,
 * which stops the walk at once.
 */
#include "story/runner.h"

#include "console/cp437.h"
#include "story/story_script.h"

namespace story {

namespace {

// Runs one step. Returns false when the step ended the program.
bool run_step(console::ConsoleOperations& console, const ScriptStep& step) {
  switch (step.kind) {
    case StepKind::clear: console.clear_screen(); break;
    case StepKind::color: console.set_color(step.value); break;
    case StepKind::line: {
      // A code for each character: never more codes than UTF-8 bytes.
      char codes[kMaxLineBytes];
      // The cut bounds the input, so the converted codes stay inside `codes`.
      const std::string_view text = step.text.substr(0, kMaxLineBytes);
      console.print_line(std::string_view(codes, console::cp437_from_utf8(text, codes)));
      break;
    }
    case StepKind::pause: console.pause_seconds(step.value); break;
    case StepKind::end: console.end_program(); return false;
  }
  return true;
}

bool run_steps(console::ConsoleOperations& console, std::size_t first, std::size_t count) {
  for (std::size_t i = first; i < first + count; ++i) {
    if (!run_step(console, script_step(i))) return false;
  }
  return true;
}

// The answers that the tests expect, in order.
constexpr std::string_view kExpected[] = {"1", "2", "3", "4"};

}  // namespace

void run_story(console::ConsoleOperations& console) {
  std::size_t current = 0;
  while (current < script_scene_count()) {
    const ScriptScene scene = script_scene(current);
    if (!run_steps(console, scene.first_step, scene.step_count)) return;
    int target = 0;
    if (scene.tests.count > 0) {
      console.read_answer();
      for (std::uint8_t i = 0; i < scene.tests.count && i < 4; ++i) {
        if (console.answer_equals(kExpected[i])) {
          target = scene.tests.targets[i];
          break;
        }
      }
    }
    if (target > 0) {
      // Targets are scene numbers from 1 while rows count from 0: answer "2" at home gives target
      // 4, so row 3.
      current = static_cast<std::size_t>(target - 1);
      continue;
    }
    // The no-match steps lie directly behind the scene's own steps.
    if (!run_steps(console, scene.first_step + scene.step_count, scene.no_match_count)) return;
    ++current;
  }
}

}  // namespace story
