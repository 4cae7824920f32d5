#include "story/story_script.h"

#include <string_view>

#include "console/cp437.h"

namespace story {

namespace {

// Step makers, so the table reads as the story does. Texts are written in
// UTF-8 and converted to code page 437 once, when the table is built.
SceneStep clear() { return SceneStep{StepKind::clear, 0, {}, 0}; }
SceneStep color(int code) { return SceneStep{StepKind::color, code, {}, 0}; }
SceneStep line(std::string_view utf8) {
  return SceneStep{StepKind::line, 0, console::cp437_from_utf8(utf8), 0};
}
[[maybe_unused]] SceneStep pause(int seconds) { return SceneStep{StepKind::pause, 0, {}, seconds}; }
[[maybe_unused]] SceneStep end() { return SceneStep{StepKind::end, 0, {}, 0}; }

// The tests of a scene, by target: the first for "1", the second for "2", ...
std::vector<AnswerTest> leads_to(std::initializer_list<SceneId> targets) {
  std::vector<AnswerTest> tests;
  char expected = '1';
  for (SceneId target : targets) tests.push_back(AnswerTest{std::string(1, expected++), target});
  return tests;
}

std::vector<Scene> build_script() {
  std::vector<Scene> script = {
      {1, "home",
       {clear(), color(12), line("                         VIRPELOKA 3"), color(10),
        line("Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!"),
        line("Olet jälleen kerran kotonasi"),
        line("Menetkö..."),
        line("1. Kauppaan 2. Pihalle")},
       leads_to({2, 4}),
       {}},
  };
  return script;
}

}  // namespace

const std::vector<Scene>& story_script() {
  static const std::vector<Scene> script = build_script();
  return script;
}

std::string check_script(const std::vector<Scene>& script) {
  const auto n = static_cast<SceneId>(script.size());
  for (SceneId place = 1; place <= n; ++place) {
    const Scene& scene = script[place - 1];
    const std::string where = "scene " + std::to_string(place) + " " + scene.name + ": ";
    if (scene.id != place) return where + "id out of order";
    if (scene.steps.empty() || scene.steps.front().kind != StepKind::clear)
      return where + "does not start with clear";
    for (std::size_t i = 1; i < scene.steps.size(); ++i)
      if (scene.steps[i].kind == StepKind::clear) return where + "clear after the first step";
    for (const SceneStep& step : scene.no_match_steps)
      if (step.kind == StepKind::clear) return where + "clear among the no-match steps";
    const std::size_t tests = scene.tests.size();
    const bool last = place == n;
    if (last) {
      if (tests != 0) return where + "the last scene reads an answer";
      if (scene.steps.back().kind != StepKind::end) return where + "the last scene does not end";
    } else if (tests != 1 && tests != 2 && tests != 4) {
      return where + "has " + std::to_string(tests) + " tests";
    }
    for (std::size_t i = 0; i < tests; ++i) {
      const AnswerTest& test = scene.tests[i];
      if (test.expected != std::string(1, static_cast<char>('1' + i)))
        return where + "test " + std::to_string(i + 1) + " expects \"" + test.expected + "\"";
      if (test.target < 1 || test.target > n) return where + "a target outside the script";
      if (test.target == 1) return where + "a test leads back to the opening";
    }
  }
  return {};
}

}  // namespace story
