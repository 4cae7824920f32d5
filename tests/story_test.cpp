// The story script and the runner, played on a console that records every
// call and answers from a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_operations.h"
#include "console/cp437.h"
#include "story/runner.h"
#include "story/story_script.h"

namespace {

using story::Scene;
using story::SceneId;
using story::SceneStep;

// Plays the story on a fake console that logs each call, then compares the log with tables and
// texts written out here. A game is run from a list of answers, and helpers cut its log into
// scenes at each "clear" call, so a scene must clear exactly once, as its first step. The graph
// table is both the expected result and the map from which shortest answer lists to a scene are
// worked out. Further tests look at the script's data directly, break copies of it to see which
// message the checker gives, or follow colours and pauses through whole games.
constexpr SceneId kLastScene = 29;

// One console call: "clear", "color n", "line <text as UTF-8>", "read_answer",
// "pause n" or "end", with the colour current when it was made.
struct Call {
  std::string what;
  // For a "color n" call this is already the new colour n, since the console stores the colour
  // before it records the call.
  console::ColorCode color = 7;
  // Stays empty for every other kind of call. Lengths must be measured here and not in `what`: a
  // letter such as ä is one code, and so one column, but two bytes in UTF-8.
  std::string codes;  // the code page 437 codes of a line
};

// A console that records every call and answers from a scripted list; once
// the list is used up every answer is empty. Starts in colour 7, as the
// screen does. A story that keeps reading long after its answers ran out is
// stopped with an exception, so a looping script fails instead of hanging.
class RecordingOperations : public console::ConsoleOperations {
 public:
  explicit RecordingOperations(std::vector<std::string> answers) : answers_(std::move(answers)) {}

  void clear_screen() override { record("clear"); }
  void set_color(console::ColorCode code) override {
    // Stored before recording, so that the call itself and all calls after it carry the new
    // colour.
    color_ = code;
    record("color " + std::to_string(code));
  }
  void print_line(std::string_view codes) override {
    // Keeps the line twice: as UTF-8, so that tests can compare it with ordinary string literals,
    // and as raw codes, so that they can check its exact length and its closing spaces.
    record("line " + console::utf8_from_cp437(codes), std::string(codes));
  }
  void read_answer() override {
    record("read_answer");
    // Counted before the lookup, so read 1 takes answers_[0]. With four answers, reads 1 to 4 come
    // from the list, reads 5 to 104 give the empty answer, and read 105 throws.
    ++reads_;
    if (reads_ <= answers_.size()) {
      answer_ = answers_[reads_ - 1];
    } else if (reads_ > answers_.size() + kMaxReadsPastAnswers) {
      throw std::runtime_error("the story keeps reading answers");
    } else {
      answer_.clear();
    }
  }
  // An exact comparison with no trimming, which is why the graph test can use "1 " as an answer
  // that matches no test.
  bool answer_equals(std::string_view expected) const override { return answer_ == expected; }
  void pause_seconds(std::int32_t seconds) override { record("pause " + std::to_string(seconds)); }
  void end_program() override { record("end"); }

  const std::vector<Call>& calls() const { return calls_; }
  std::size_t reads() const { return reads_; }

 private:
  // Ample for a sound script: by the graph table an empty answer in scene n leads to scene n + 1,
  // so from any scene at most 28 empty answers reach the last one.
  static constexpr std::size_t kMaxReadsPastAnswers = 100;

  void record(std::string what, std::string codes = {}) {
    calls_.push_back(Call{std::move(what), color_, std::move(codes)});
  }

  std::vector<std::string> answers_;
  std::size_t reads_ = 0;
  std::string answer_;
  console::ColorCode color_ = 7;
  std::vector<Call> calls_;
};

// The game's own script played with `answers`, then empty answers.
std::vector<Call> play(const std::vector<std::string>& answers) {
  RecordingOperations console(answers);
  story::run_story(console);
  // The calls are copied out, because the console that owns them is destroyed on return.
  return console.calls();
}

// The names of the calls from place `from` up to, not including, place `to`.
std::vector<std::string> whats(const std::vector<Call>& calls, std::size_t from = 0,
                               std::size_t to = SIZE_MAX) {
  std::vector<std::string> out;
  // The default `to` lies beyond any list, so the size check ends the loop; a `from` past the end
  // gives an empty list.
  for (std::size_t i = from; i < calls.size() && i < to; ++i) out.push_back(calls[i].what);
  return out;
}

// Places of the "clear" calls: where each scene entered begins.
std::vector<std::size_t> scene_starts(const std::vector<Call>& calls) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].what == "clear") starts.push_back(i);
  return starts;
}

// The calls of the k-th scene entered (0-based), from its clear up to the next.
std::vector<std::string> scene_calls(const std::vector<Call>& calls, std::size_t k) {
  const std::vector<std::size_t> starts = scene_starts(calls);
  // The last scene has no next clear and runs to the end of the log. Steps run after an unmatched
  // answer come before the next clear, so they count as part of the scene being left: the "color
  // 2" after the cafe's question belongs to the cafe.
  const std::size_t to = k + 1 < starts.size() ? starts[k + 1] : calls.size();
  // at() throws when fewer than k + 1 scenes were entered, so a game that is too short fails the
  // test and does not read past the list.
  return whats(calls, starts.at(k), to);
}

// The first line written after the clear at `start`.
std::string first_line_after(const std::vector<Call>& calls, std::size_t start) {
  // Starts one past the clear itself and stops at the next one, so a scene without lines gives
  // "(no line)" and never borrows the line of the scene after it. A blank line gives an empty
  // string, which differs from that mark.
  for (std::size_t i = start + 1; i < calls.size() && calls[i].what != "clear"; ++i)
    if (calls[i].what.starts_with("line ")) return calls[i].what.substr(5);
  return "(no line)";
}

// The first line of every scene entered, in order.
std::vector<std::string> first_lines(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (std::size_t start : scene_starts(calls)) out.push_back(first_line_after(calls, start));
  return out;
}

// The graph of the story: for each scene, the scene each answer "1" to "4"
// leads to (0: no such test), where an unmatched answer leads (0: the scene
// reads no answer) and the no-match step run on the way; and the scene's
// first line, by which a test recognises it.
struct GraphRow {
  SceneId id;
  const char* name;
  // Place k holds the target of answer k + 1. In the row of scene 13, {19, 20, 21, 27}, the answer
  // "3" is at place 2 and leads to scene 21.
  std::array<SceneId, 4> on_answer;
  SceneId no_match;
  // Written as the console records it, for example "color 2"; an empty string means that no step
  // runs between the answer and the next clear.
  const char* no_match_step;
  // Not quite unique: scenes 19 and 20 share theirs, and those of scenes 9 and 17 differ only in
  // the capital K of Kirjakaupassa. The graph test therefore also counts the scenes that follow.
  const char* first_line;
};

// Rows must stay in id order without gaps, since they are looked up by id - 1. In every row but
// the last, an unmatched answer leads to the scene with the next id; the tests that play only
// empty answers rest on this.
const GraphRow kGraph[] = {
    {1, "home", {2, 4, 0, 0}, 2, "",
     "                         VIRPELOKA 3"},
    {2, "grocery", {11, 6, 0, 0}, 3, "",
     "Olet siis K-Kaupassa. Mitä teet?"},
    {3, "knocked_out", {2, 6, 0, 0}, 4, "",
     "AIH!! Sinut on kolkattu! Heräät metsästä. Menetkö..."},
    {4, "yard", {2, 3, 0, 0}, 5, "",
     "Olet omalla pihallasi. Menetkö..."},
    {5, "bouncer", {4, 0, 0, 0}, 6, "",
     "Portsari ei päästä sinua eteenpäin, koska on nälkäinen."},
    {6, "bank_free", {8, 9, 0, 0}, 7, "",
     "Olet siis Osuuspankissa. Koska et pöllinyt pottua, sinua EI pidätetä"},
    {7, "newspaper", {2, 6, 0, 0}, 8, "",
     "Olet Savon Sanomissa. Tönäiset vahingossa yhtä painajaa, ja hän tippuu musteeseen!"},
    {8, "ship", {9, 4, 0, 0}, 9, "",
     "Olet laivalla. Yhtäkkiä tulee joukko KuPSin kannattajia, ja he heittävät sinut kannelta mereen"},
    {9, "bookstore", {2, 7, 0, 0}, 10, "",
     "Olet siis Suomalaisessa Kirjakaupassa. Menetkö..."},
    {10, "sea", {2, 3, 0, 0}, 11, "",
     "AAARGH!!! Hyppäät mereen aaltojen vietäväksi!"},
    {11, "took_potato", {13, 18, 0, 0}, 12, "",
     "Otit perunan. Kävelet kaupasta ulos. Menetkö..."},
    {12, "neighbour_yard", {16, 17, 0, 0}, 13, "",
     "Olet Kulden pihalla. Et löydä sieltä mitään. Menetkö..."},
    {13, "market_hall", {19, 20, 21, 27}, 14, "",
     "Hyvä että keksit pölliä perunan! Nyt se tulee sinulle tarpeeseen!"},
    {14, "spotted", {13, 15, 0, 0}, 15, "",
     "Aijai! sinut on huomattu PAKENE NIIN PIAN KUIN MAHDOLLISTA!!"},
    {15, "harbour", {16, 10, 0, 0}, 16, "",
     "Olet siis satamassa missä on vain hoipertelevia merimiehiä..."},
    {16, "hounds", {14, 17, 0, 0}, 17, "",
     "AARGH!!!! Kaksi verikoiraa juoksee kohti sinua! Sinun on pakko hypätä takaisin maihin"},
    {17, "bookstore_2", {14, 13, 0, 0}, 18, "",
     "Olet siis Suomalaisessa kirjakaupassa. Menetkö..."},
    {18, "bank_arrest", {17, 14, 0, 0}, 19, "",
     "Olet Osuuspankissa. ARGH! Poliisit saavat selville että olet pöllinyt perunan!"},
    {19, "fish_counter", {13, 0, 0, 0}, 20, "",
     "Et löydä mitään, joten palaat Kauppahallin ovelle"},
    {20, "spice_counter", {13, 0, 0, 0}, 21, "",
     "Et löydä mitään, joten palaat Kauppahallin ovelle"},
    {21, "meat_counter", {22, 23, 0, 0}, 22, "",
     "WOU! Löydät täältä soppaluun, pistät sen taskuusi, kävelet ulos ja menet satamaan ja sieltä..."},
    {22, "hounds_bone", {26, 25, 0, 0}, 23, "",
     "AARGH!!!! Kaksi verikoiraa juoksee kohti sinua! Onneksi pöllit soppaluun."},
    {23, "bookshop", {22, 24, 0, 0}, 24, "",
     "Olet Kirjakaupassa. Menetkö..."},
    {24, "police", {23, 0, 0, 0}, 25, "",
     "Poliisit heittävät sinut takaisin kadulle..."},
    {25, "deck", {26, 23, 0, 0}, 26, "",
     "Olet kannella. Toteat tämän: EI MITÄÄN! Menetkö..."},
    {26, "hold", {28, 23, 0, 0}, 27, "",
     "Näet ruumassa miehen joka kertoo sinulle tämän: Muista että herra Kvirbel lukee!"},
    {27, "cafe", {13, 0, 0, 0}, 28, "color 2",
     "Näet kahvilassa istuvan MUSTA YRMEN!!!"},
    {28, "press_room", {29, 0, 0, 0}, 29, "color 12",
     "Katsot Painokoneen taakse..."},
    {29, "credits", {0, 0, 0, 0}, 0, "",
     "KOODAUS - KALPURVO"},
};

// Valid for ids 1 to 29. The table's 0 means "none" and is not a scene, so callers rule it out
// before they look up a row.
const GraphRow& graph_row(SceneId id) { return kGraph[id - 1]; }

std::vector<std::string> first_lines_of(const std::vector<SceneId>& ids) {
  std::vector<std::string> out;
  for (SceneId id : ids) out.push_back(graph_row(id).first_line);
  return out;
}

// The answers of a shortest road from scene 1 to `goal` over the graph
// table, an unmatched answer written as the empty one.
std::vector<std::string> road_to(SceneId goal) {
  // A breadth-first search. For each scene found, this holds the scene it was reached from and the
  // answer given there. The arrays have one place more than there are scenes, so that they can be
  // indexed by id, with place 0 unused.
  std::array<std::pair<SceneId, std::string>, kLastScene + 1> came_from{};
  std::array<bool, kLastScene + 1> seen{};
  std::deque<SceneId> queue{1};
  seen[1] = true;
  while (!queue.empty()) {
    const SceneId at = queue.front();
    queue.pop_front();
    const GraphRow& row = graph_row(at);
    std::vector<std::pair<SceneId, std::string>> edges;
    // Answers are tried in the order "1" to "4"; k = 2 makes the string "3".
    for (int k = 0; k < 4; ++k)
      if (row.on_answer[k] != 0) edges.emplace_back(row.on_answer[k], std::string(1, '1' + k));
    // Added after the numbered answers, so a numbered answer wins when both lead to the same
    // scene: from scene 1 both "1" and the empty answer lead to scene 2, and the road uses "1".
    if (row.no_match != 0) edges.emplace_back(row.no_match, "");
    for (const auto& [next, answer] : edges) {
      if (seen[next]) continue;
      // Marked when queued and not when taken out, so the first way found, which is a shortest
      // one, is not overwritten by a later one.
      seen[next] = true;
      came_from[next] = {at, answer};
      queue.push_back(next);
    }
  }
  EXPECT_TRUE(seen[goal]) << "scene " << goal << " cannot be reached";
  std::vector<std::string> road;
  // Walks back from the goal and puts each answer in front, so the road reads forwards. For scene
  // 27 the steps back are 13 by "4", 11 by "1", 2 by "1" and 1 by "1", giving "1", "1", "1", "4".
  // Scene 1 needs no answers and gives an empty road.
  for (SceneId at = goal; at != 1; at = came_from[at].first) road.insert(road.begin(), came_from[at].second);
  return road;
}

// The checker reports what it finds as text, so the empty string here means that the script broke
// no rule.
TEST(StoryScript, HoldsItsInvariants) { EXPECT_EQ(story::check_script(story::story_script()), ""); }

TEST(StoryScript, NamesTheScenesInOrder) {
  const std::vector<Scene>& script = story::story_script();
  // An ASSERT, because the loop below indexes the script by the table's ids and would read past
  // the end of a shorter one.
  ASSERT_EQ(script.size(), std::size(kGraph));
  for (const GraphRow& row : kGraph) EXPECT_EQ(script[row.id - 1].name, row.name) << "scene " << row.id;
}

TEST(StoryScript, WritesOnlyPrintableAsciiAndFinnishLetters) {
  // ä, ö, Ä and Å in code page 437.
  const std::set<unsigned char> letters = {0x84, 0x94, 0x8E, 0x8F};
  // The codes are read as unsigned char so that the failure message shows ä as 132, where a signed
  // char would print -124.
  for (const Scene& scene : story::story_script())
    for (const SceneStep& step : scene.steps)
      for (unsigned char c : step.text)
        EXPECT_TRUE((c >= 32 && c < 127) || letters.contains(c))
            << "scene " << scene.id << ": code " << int(c) << " in \"" << console::utf8_from_cp437(step.text) << "\"";
}

TEST(StoryScript, NoTestLeadsToTheOpeningTheBouncerOrTheNeighboursYard) {
  // Gathers only the targets of tests; the scenes that unmatched answers lead to are not in it.
  std::set<SceneId> targets;
  for (const Scene& scene : story::story_script())
    for (const story::AnswerTest& test : scene.tests) targets.insert(test.target);
  std::set<SceneId> expected;
  // Scenes 5 and 12 are left out because only an unmatched answer leads there, from scenes 4 and
  // 11. As whole sets are compared, both a target too many and a scene that no test leads to any
  // more will fail.
  for (SceneId id = 2; id <= kLastScene; ++id)
    if (id != 5 && id != 12) expected.insert(id);
  EXPECT_EQ(targets, expected);
}

TEST(CheckScript, FindsTheFirstBrokenInvariant) {
  struct Breakage {
    const char* what;
    std::function<void(std::vector<Scene>&)> apply;
    std::string message;
  };
  // Places in the script are zero-based, so s[12] is scene 13. In the first case, removing s[4]
  // moves bank_free, whose id is 6, to the fifth place, and the expected message names it by that
  // place. When you change the script, check that these edits still hit scenes with the steps and
  // tests they rely on.
  const std::vector<Breakage> breakages = {
      {"a gap in the ids", [](auto& s) { s.erase(s.begin() + 4); }, "scene 5 bank_free: id out of order"},
      {"no clear first", [](auto& s) { s[2].steps.erase(s[2].steps.begin()); },
       "scene 3 knocked_out: does not start with clear"},
      {"a second clear", [](auto& s) { s[2].steps.push_back(s[2].steps.front()); },
       "scene 3 knocked_out: clear after the first step"},
      {"a clear among the no-match steps", [](auto& s) { s[26].no_match_steps.push_back(s[0].steps.front()); },
       "scene 27 cafe: clear among the no-match steps"},
      {"three tests", [](auto& s) { s[12].tests.pop_back(); }, "scene 13 market_hall: has 3 tests"},
      {"no tests before the last scene", [](auto& s) { s[4].tests.clear(); }, "scene 5 bouncer: has 0 tests"},
      {"a test to scene 1", [](auto& s) { s[3].tests[0].target = 1; },
       "scene 4 yard: a test leads back to the opening"},
      {"a target past the end", [](auto& s) { s[3].tests[1].target = 30; },
       "scene 4 yard: a target outside the script"},
      {"a target before the start", [](auto& s) { s[3].tests[1].target = 0; },
       "scene 4 yard: a target outside the script"},
      {"tests in the wrong order", [](auto& s) { std::swap(s[0].tests[0], s[0].tests[1]); },
       "scene 1 home: test 1 expects \"2\""},
      {"a test for \"0\"", [](auto& s) { s[1].tests[1].expected = "0"; }, "scene 2 grocery: test 2 expects \"0\""},
      {"the last scene without end", [](auto& s) { s.back().steps.pop_back(); },
       "scene 29 credits: the last scene does not end"},
      {"the last scene reading an answer", [](auto& s) { s.back().tests = s[4].tests; },
       "scene 29 credits: the last scene reads an answer"},
  };
  for (const Breakage& breakage : breakages) {
    // A fresh copy for each case, so that the breakages do not add up and each message comes from
    // a single edit.
    std::vector<Scene> script = story::story_script();
    breakage.apply(script);
    EXPECT_EQ(story::check_script(script), breakage.message) << breakage.what;
  }
}

// For every scene and answer: the scene the graph table names is entered
// next, after the no-match step where the table names one. The scene under
// test is reached by a shortest road, then every later answer is empty, so
// the scene entered is also told by how many scenes the run still enters
// (scene n is followed by n + 1 ... 29), which tells apart scenes 19 and 20.
TEST(StoryGraph, EveryAnswerLeadsWhereTheGraphSays) {
  // The last three match no test in any scene, and "3" and "4" match only in scene 13, so each
  // scene is tried with both matched and unmatched answers.
  const std::vector<std::string> answers = {"1", "2", "3", "4", "", "5", "1 "};
  for (const GraphRow& row : kGraph) {
    // Only the last scene has 0 here; it reads no answer, so there is nothing to try.
    if (row.no_match == 0) continue;
    const std::vector<std::string> road = road_to(row.id);
    for (const std::string& answer : answers) {
      SCOPED_TRACE("scene " + std::to_string(row.id) + " " + row.name + ", answer \"" + answer + "\"");
      // Assumes an unmatched answer and replaces that when the table has a target for it. In scene
      // 27, "1" gives scene 13 with no step between, while "2" gives scene 28 after "color 2".
      SceneId expected = row.no_match;
      std::string between = row.no_match_step;
      if (answer.size() == 1 && answer[0] >= '1' && answer[0] <= '4' && row.on_answer[answer[0] - '1'] != 0) {
        expected = row.on_answer[answer[0] - '1'];
        between.clear();
      }
      std::vector<std::string> given = road;
      given.push_back(answer);
      const std::vector<Call> calls = play(given);

      std::size_t read = 0;
      std::size_t reads_seen = 0;
      // Stops at the read that takes the last given answer, the one under test. The && makes the
      // counter rise only on reads, and breaking out leaves `read` at that call.
      for (; read < calls.size(); ++read)
        if (calls[read].what == "read_answer" && ++reads_seen == given.size()) break;
      ASSERT_LT(read, calls.size()) << "too few answers read";
      std::size_t entered = read + 1;
      while (entered < calls.size() && calls[entered].what != "clear") ++entered;
      ASSERT_LT(entered, calls.size()) << "no scene entered after the answer";
      // Walks back from the read to the clear of the scene that asked, to confirm that the road
      // led to the right scene. It needs no lower bound because the game's first scene clears
      // before its question.
      std::size_t asked = read;
      while (calls[asked].what != "clear") --asked;

      EXPECT_EQ(first_line_after(calls, asked), row.first_line) << "the road did not reach the scene";
      // Holds all that ran between the answer and the next clear, so an extra step fails just as a
      // missing one does.
      const std::vector<std::string> no_match_steps = whats(calls, read + 1, entered);
      EXPECT_EQ(no_match_steps, between.empty() ? std::vector<std::string>{} : std::vector<std::string>{between});
      EXPECT_EQ(first_line_after(calls, entered), graph_row(expected).first_line);
      // From here on the answers are empty, so the run goes through each scene from the entered
      // one to 29. Scene 19 leaves 11 clears and scene 20 leaves 10, though both open with the
      // same line.
      const auto scenes_left = std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(entered), calls.end(),
                                             [](const Call& call) { return call.what == "clear"; });
      EXPECT_EQ(scenes_left, kLastScene + 1 - expected) << "entered another scene with the same first line";
    }
  }
}

// Whole games, from the opening to the end step: the scenes entered, every
// answer used and no more read, the pauses, and the end as the last call.
TEST(StoryRun, PlaysWholeGames) {
  struct Road {
    const char* what;
    std::vector<std::string> answers;
    std::vector<SceneId> scenes;
    int pauses;
  };
  std::vector<SceneId> every_scene;
  for (SceneId id = 1; id <= kLastScene; ++id) every_scene.push_back(id);
  // The pauses follow from the scenes: the cafe has one and the press room three. A road through
  // the cafe to the end thus has 4, and the road through the hold that misses the cafe has 3.
  const std::vector<Road> roads = {
      {"an empty answer at every question", std::vector<std::string>(28, ""), every_scene, 4},
      {"the shortest road", {"1", "1", "1", "4", "", ""}, {1, 2, 11, 13, 27, 28, 29}, 4},
      {"the shortest road, other answers at the end", {"1", "1", "1", "4", "2", "1"}, {1, 2, 11, 13, 27, 28, 29}, 4},
      {"the road through the hold", {"1", "1", "1", "3", "1", "1", "1", ""}, {1, 2, 11, 13, 21, 22, 26, 28, 29}, 3},
      {"back from the cafe, then the hold",
       {"1", "1", "1", "4", "1", "3", "1", "1", "1", "1"},
       {1, 2, 11, 13, 27, 13, 21, 22, 26, 28, 29},
       4},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    RecordingOperations console(road.answers);
    story::run_story(console);
    const std::vector<Call>& calls = console.calls();
    EXPECT_EQ(first_lines(calls), first_lines_of(road.scenes));
    // Catches both errors: a smaller count means that answers were left over, a larger one that
    // the story asked more often than the road expects.
    EXPECT_EQ(console.reads(), road.answers.size());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().what, "end");
    // Together with the check on the last call, this shows that the story ends once and does
    // nothing afterwards.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.what == "end"; }), 1);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.what == "pause 1"; }),
              road.pauses);
    // Counts pauses of any length. As it must equal the count of "pause 1" above, no pause may
    // last other than one second.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.what.starts_with("pause"); }),
              road.pauses);
  }
}

// The closing sequence of the all-empty game, call by call: the café's
// pause and its colour 2 step, the press room's three pauses, the credits
// after its colour 12 step, and the end without reading an answer.
TEST(StoryRun, ClosesTheAllEmptyGameCallByCall) {
  const std::vector<Call> calls = play({});
  const std::vector<std::size_t> starts = scene_starts(calls);
  // An ASSERT, because starts[26] is used next. With only empty answers, place 26 is scene 27, the
  // cafe.
  ASSERT_EQ(starts.size(), 29u);
  EXPECT_EQ(whats(calls, starts[26]), (std::vector<std::string>{
                                          "clear",
                                          "line Näet kahvilassa istuvan MUSTA YRMEN!!!",
                                          "line Mutta ei sinun häntä tarvitse löytää",
                                          "line Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!",
                                          "pause 1",
                                          "color 9",
                                          "line Voit vielä tarvita niitä!",
                                          "color 7",
                                          "line Mutta nyt sinun on palattava aulaan. PAINA 1.",
                                          "read_answer",
                                          "color 2",
                                          "clear",
                                          "line Katsot Painokoneen taakse...",
                                          "pause 1",
                                          "line Siellä on Ruotsia puhuva hahmo...",
                                          "pause 1",
                                          "line Joka on...",
                                          "pause 1",
                                          "color 31",
                                          "line YRME KVIRBEL! Onneksi olkoon! Pääsit pelin läpi!",
                                          "line ",
                                          "color 7",
                                          "line Paina 1",
                                          "read_answer",
                                          "color 12",
                                          "clear",
                                          "line KOODAUS - KALPURVO",
                                          "line ",
                                          "line GRAFIIKKA - KALPURVO",
                                          "line ",
                                          "line KIITOKSET - KALPURVO",
                                          "line ",
                                          "line KAIKKI LOPUT - KALPURVO",
                                          "line ",
                                          "line Paina ALT+F4 lopettaaksesi",
                                          "end",
                                      }));
  // The two are the opening's colours 12 and 10. Colour steps run after an unmatched answer would
  // be counted too, so this also shows that scenes 2 to 26 have none.
  EXPECT_EQ(std::count_if(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(starts[26]),
                          [](const Call& c) { return c.what.starts_with("color"); }),
            2)
      << "only the opening sets a colour before the cafe";
}

// Scenes written exactly as the story gives them, from the all-empty game,
// where the k-th scene entered is scene k.
TEST(StoryText, WritesScenesExactly) {
  const std::vector<Call> calls = play({});
  EXPECT_EQ(scene_calls(calls, 0), (std::vector<std::string>{
                                       "clear",
                                       "color 12",
                                       "line                          VIRPELOKA 3",
                                       "color 10",
                                       "line Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!",
                                       "line Olet jälleen kerran kotonasi",
                                       "line Menetkö...",
                                       "line 1. Kauppaan 2. Pihalle",
                                       "read_answer",
                                   }));
  EXPECT_EQ(scene_calls(calls, 7),
            (std::vector<std::string>{
                "clear",
                "line Olet laivalla. Yhtäkkiä tulee joukko KuPSin kannattajia, ja he heittävät sinut kannelta mereen",
                "line Uit rantaan ja olet valmis menemään...",
                "line ",
                "line 1. Suomalaiseen kirjakauppaan 2. Kotiisi",
                "read_answer",
            }));
  EXPECT_EQ(scene_calls(calls, 17), (std::vector<std::string>{
                                        "clear",
                                        "line Olet Osuuspankissa. ARGH! Poliisit saavat selville että olet pöllinyt perunan!",
                                        "line Poliisit heittävät sinut kadulle. Menetkö...",
                                        "line 1. Kirjakauppaan 2. ",
                                        "read_answer",
                                    }));
  // Scenes 19 and 20 write the same calls, so one expected list serves for both.
  const std::vector<std::string> nothing_found = {
      "clear",
      "line Et löydä mitään, joten palaat Kauppahallin ovelle",
      "line Paina 1.",
      "read_answer",
  };
  EXPECT_EQ(scene_calls(calls, 18), nothing_found);
  EXPECT_EQ(scene_calls(calls, 19), nothing_found);
}

// Every line of 80 or more codes: five run past the row's 80 columns, one
// fills it exactly; each is passed whole.
TEST(StoryText, PassesLongLinesWhole) {
  const std::vector<Call> calls = play({});
  const std::vector<std::size_t> starts = scene_starts(calls);
  std::vector<std::pair<SceneId, std::size_t>> long_lines;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t to = k + 1 < starts.size() ? starts[k + 1] : calls.size();
    // Measures codes and not the UTF-8 text, which is longer: the line in scene 26 has 80 codes
    // but 84 bytes, because each of its four ä takes two.
    for (std::size_t i = starts[k]; i < to; ++i)
      if (calls[i].what.starts_with("line ") && calls[i].codes.size() >= 80)
        long_lines.emplace_back(static_cast<SceneId>(k + 1), calls[i].codes.size());
  }
  // An exact list, so a new line of 80 codes or more must be added here. The ids are right only
  // because the game with empty answers enters the scenes in order.
  EXPECT_EQ(long_lines, (std::vector<std::pair<SceneId, std::size_t>>{
                            {2, 84}, {7, 82}, {8, 94}, {16, 85}, {21, 94}, {26, 80}}));
}

TEST(StoryText, KeepsTheClosingSpaceOfTheBankArrestChoice) {
  const std::vector<Call> calls = play({});
  const std::size_t start = scene_starts(calls).at(17);
  // Three calls after the clear, past the scene's first two lines, is the line with the choices.
  // Trimming the script's text would lose the space at its end.
  EXPECT_EQ(calls.at(start + 3).codes, "1. Kirjakauppaan 2. ");
}

// The colour current at a point of a road: every line and answer read from
// the `occurrence`-th writing of `from` up to the next writing of `until`
// (or the next clear, when `until` is empty) is in `color`.
TEST(StoryColor, FollowsTheRoad) {
  struct ColorCase {
    const char* where;
    std::vector<std::string> answers;
    std::string from;
    // Counted from 1, for roads that enter a scene more than once.
    int occurrence;
    std::string until;
    console::ColorCode color;
  };
  const std::string title = "                         VIRPELOKA 3";
  const std::string mission = "Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!";
  const std::string grocery = "Olet siis K-Kaupassa. Mitä teet?";
  const std::string market_hall = "Hyvä että keksit pölliä perunan! Nyt se tulee sinulle tarpeeseen!";
  const std::string hold = "Näet ruumassa miehen joka kertoo sinulle tämän: Muista että herra Kvirbel lukee!";
  const std::string cafe = "Näet kahvilassa istuvan MUSTA YRMEN!!!";
  const std::string cafe_money = "Voit vielä tarvita niitä!";
  const std::string cafe_back = "Mutta nyt sinun on palattava aulaan. PAINA 1.";
  const std::string press_room = "Katsot Painokoneen taakse...";
  const std::string winner = "YRME KVIRBEL! Onneksi olkoon! Pääsit pelin läpi!";
  const std::string press_1 = "Paina 1";
  const std::string credits = "KOODAUS - KALPURVO";
  const std::vector<std::string> to_cafe = {"1", "1", "1", "4"};
  // Takes the road by value, so `to_cafe` stays as it is for the other cases.
  const auto then = [](std::vector<std::string> road, std::initializer_list<std::string> more) {
    road.insert(road.end(), more);
    return road;
  };
  // A scene that sets no colour keeps the one it was entered in, so the same lines differ by road.
  // The opening leaves 10, and the first cafe visit therefore starts in 10. The cafe ends in 7, so
  // a second visit starts in 7. Leaving it with an unmatched answer sets 2 for the press room,
  // which is 10 when reached from the hold without a cafe visit. The credits are in 7 after "1",
  // and in 12 after any other answer.
  const std::vector<ColorCase> cases = {
      {"the title", {}, title, 1, mission, 12},
      {"the opening after the title", {}, mission, 1, "", 10},
      {"the story before the cafe", {}, grocery, 1, cafe, 10},
      {"cafe lines 1 to 3, first visit", to_cafe, cafe, 1, cafe_money, 10},
      {"cafe lines 1 to 3, second visit", then(to_cafe, {"1", "4"}), cafe, 2, cafe_money, 7},
      {"cafe line 4", to_cafe, cafe_money, 1, cafe_back, 9},
      {"cafe line 4, second visit", then(to_cafe, {"1", "4"}), cafe_money, 2, cafe_back, 9},
      {"cafe line 5 and its answer", to_cafe, cafe_back, 1, "", 7},
      {"the story after leaving the cafe with 1", then(to_cafe, {"1"}), market_hall, 2, cafe, 7},
      {"the hold after leaving the cafe with 1", then(to_cafe, {"1", "3", "1", "1"}), hold, 1, "", 7},
      {"press room lines 1 to 3 from the cafe", then(to_cafe, {""}), press_room, 1, winner, 2},
      {"press room lines 1 to 3 from the hold", {"1", "1", "1", "3", "1", "1", "1"}, press_room, 1, winner, 10},
      {"press room lines 1 to 3 from the hold after the cafe", then(to_cafe, {"1", "3", "1", "1", "1"}), press_room,
       1, winner, 7},
      {"press room line 4 and the blank line", then(to_cafe, {""}), winner, 1, press_1, 31},
      {"press room Paina 1 and its answer", then(to_cafe, {""}), press_1, 1, "", 7},
      {"credits after 1", then(to_cafe, {"", "1"}), credits, 1, "", 7},
      {"credits after 2", then(to_cafe, {"", "2"}), credits, 1, "", 12},
      {"credits after an empty answer", then(to_cafe, {"", ""}), credits, 1, "", 12},
      {"credits after 1 from the hold", {"1", "1", "1", "3", "1", "1", "1", "1"}, credits, 1, "", 7},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.where);
    const std::vector<Call> calls = play(c.answers);
    std::size_t at = 0;
    // Stops at the wanted writing of the line; `at` runs to the end of the list if there are too
    // few, which the ASSERT below reports.
    for (int seen = 0; at < calls.size(); ++at)
      if (calls[at].what == "line " + c.from && ++seen == c.occurrence) break;
    ASSERT_LT(at, calls.size()) << "\"" << c.from << "\" not written " << c.occurrence << " times";
    std::size_t checked = 0;
    std::size_t i = at;
    for (; i < calls.size(); ++i) {
      const std::string& what = calls[i].what;
      // The starting line itself is exempt from the stop check. When `until` is given, clears do
      // not stop the walk, so a case can span many scenes, such as from the grocery to the cafe.
      if (i > at && (c.until.empty() ? what == "clear" : what == "line " + c.until)) break;
      // Other calls are passed over, since a colour step may rightly stand inside the range: the
      // "color 12" after the press room's answer comes before the clear that ends it.
      if (what.starts_with("line ") || what == "read_answer") {
        EXPECT_EQ(calls[i].color, c.color) << what;
        ++checked;
      }
    }
    // Without an `until` the walk may run to the end of the log, as it does for the credits, which
    // no clear follows.
    if (!c.until.empty()) {
      EXPECT_LT(i, calls.size()) << "\"" << c.until << "\" not written after";
    }
    EXPECT_GT(checked, 0u);
  }
}
}  // namespace
