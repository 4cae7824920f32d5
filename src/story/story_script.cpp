/*
 * Holds the whole story as constant data and hands it out in two forms. The scenes are written as
 * readable tables, which pack() flattens at compile time into one run of text bytes, one list of
 * steps and one list of rows that refer to each other by offset. script_scene() and script_step()
 * rebuild single entries from that packed form for the runner. story_script() expands all of it
 * into owning values, and check_script() tests such values against the rules of the scene model.
 */
#include "story/story_script.h"

#include <array>
#include <iterator>
#include <span>
#include <string_view>

#include "console/cp437.h"

namespace story {

namespace {

// Step makers, so the table reads as the story does. Texts are UTF-8 and
// become code page 437 codes when they are written.
constexpr ScriptStep clear() { return ScriptStep{StepKind::clear, 0, {}}; }
constexpr ScriptStep color(std::uint8_t code) { return ScriptStep{StepKind::color, code, {}}; }
constexpr ScriptStep line(std::string_view utf8) { return ScriptStep{StepKind::line, 0, utf8}; }
constexpr ScriptStep pause(std::uint8_t seconds) { return ScriptStep{StepKind::pause, seconds, {}}; }
constexpr ScriptStep end() { return ScriptStep{StepKind::end, 0, {}}; }

// The tests of a scene, by target: the first for "1", the second for "2", ...
template <typename... Targets>
constexpr ScriptTargets leads_to(Targets... targets) {
  // ScriptTargets has room for four. Places not given stay 0, which the runner takes as no match:
  // leads_to(2, 4) gives count 2 and targets {2, 4, 0, 0}.
  static_assert(sizeof...(targets) <= 4);
  return ScriptTargets{sizeof...(targets), {static_cast<std::uint8_t>(targets)...}};
}

// The steps of each scene, then the no-match steps of the two scenes that
// have them.

constexpr ScriptStep kHome[] = {
    clear(),
    color(12),
    line("                         VIRPELOKA 3"),
    color(10),
    line("Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!"),
    line("Olet jälleen kerran kotonasi"),
    line("Menetkö..."),
    line("1. Kauppaan 2. Pihalle"),
};

// A scene without a colour step is shown in whatever colour was set last; coming straight from the
// opening, that is 10.
constexpr ScriptStep kGrocery[] = {
    clear(),
    line("Olet siis K-Kaupassa. Mitä teet?"),
    line("1. Poimit hyllyltä vaivihkaa perunan (HUOM! se on laitonta!) 2. Lähdet Osuuspankkiin"),
};

constexpr ScriptStep kKnockedOut[] = {
    clear(),
    line("AIH!! Sinut on kolkattu! Heräät metsästä. Menetkö..."),
    line("1. kauppaan 2. pankki"),
};

constexpr ScriptStep kYard[] = {
    clear(),
    line("Olet omalla pihallasi. Menetkö..."),
    line("1. kauppa 2. kioski"),
};

// No test leads to this scene. It is reached only when the answer in the yard, the row before it,
// matches nothing, so moving either row changes the story.
constexpr ScriptStep kBouncer[] = {
    clear(),
    line("Portsari ei päästä sinua eteenpäin, koska on nälkäinen."),
    line("paina 1. niin pääset pihalle"),
};

constexpr ScriptStep kBankFree[] = {
    clear(),
    line("Olet siis Osuuspankissa. Koska et pöllinyt pottua, sinua EI pidätetä"),
    line("Menetkö..."),
    line("1.Satamaan, ja laivaan 2.Kirjakauppaan"),
};

constexpr ScriptStep kNewspaper[] = {
    clear(),
    line("Olet Savon Sanomissa. Tönäiset vahingossa yhtä painajaa, ja hän tippuu musteeseen!"),
    line("Lähdetkö juosten..."),
    line("1. Kauppaan 2. Osuuspankkiin"),
};

constexpr ScriptStep kShip[] = {
    clear(),
    line("Olet laivalla. Yhtäkkiä tulee joukko KuPSin kannattajia, ja he heittävät sinut kannelta mereen"),
    line("Uit rantaan ja olet valmis menemään..."),
    line(""),
    line("1. Suomalaiseen kirjakauppaan 2. Kotiisi"),
};

constexpr ScriptStep kBookstore[] = {
    clear(),
    line("Olet siis Suomalaisessa Kirjakaupassa. Menetkö..."),
    line("1. Kauppaan 2. Savon Sanomien toimitukseen"),
};

constexpr ScriptStep kSea[] = {
    clear(),
    line("AAARGH!!! Hyppäät mereen aaltojen vietäväksi!"),
    line("Sinulta tippuvat kaikki tavarat mitä taskussasi oli!!"),
    line("HUHHUH!! Olet päässyt rantaan ja menet..."),
    line("1. Kauppaan 2. kioskiin"),
};

constexpr ScriptStep kTookPotato[] = {
    clear(),
    line("Otit perunan. Kävelet kaupasta ulos. Menetkö..."),
    line("1. Kauppahalliin 2. Osuuspankkiin"),
};

// Like the bouncer, this scene has no test leading to it and is reached only by an unmatched
// answer in the row before, took_potato.
constexpr ScriptStep kNeighbourYard[] = {
    clear(),
    line("Olet Kulden pihalla. Et löydä sieltä mitään. Menetkö..."),
    line("1. Laivaan 2. Kirjakauppaan"),
};

constexpr ScriptStep kMarketHall[] = {
    clear(),
    line("Hyvä että keksit pölliä perunan! Nyt se tulee sinulle tarpeeseen!"),
    line("Annat perunan portsarille, ja hän päästää sinut ohitseen"),
    line("Menetkö siis siellä Kauppahallissa..."),
    line("1. Kala osastolle 2. Mauste osastolle 3. Liha osastolle 4. Kahvilaan"),
};

constexpr ScriptStep kSpotted[] = {
    clear(),
    line("Aijai! sinut on huomattu PAKENE NIIN PIAN KUIN MAHDOLLISTA!!"),
    line("Menetkö siis..."),
    line("1. Kauppahalliin 2. Satamaan"),
};

constexpr ScriptStep kHarbour[] = {
    clear(),
    line("Olet siis satamassa missä on vain hoipertelevia merimiehiä..."),
    line("Siksi et viihdy siellä ja menet..."),
    line("1. Laivaan 2. Mereen"),
};

constexpr ScriptStep kHounds[] = {
    clear(),
    line("AARGH!!!! Kaksi verikoiraa juoksee kohti sinua! Sinun on pakko hypätä takaisin maihin"),
    line("Menetkö..."),
    line("1. Savon Sanomiin 2. Kirjakauppaan"),
};

constexpr ScriptStep kBookstore2[] = {
    clear(),
    line("Olet siis Suomalaisessa kirjakaupassa. Menetkö..."),
    line("1. Savon Sanomiin 2. Kauppahalliin"),
};

// Answer "2" is still tested here and leads to scene 14.
constexpr ScriptStep kBankArrest[] = {
    clear(),
    line("Olet Osuuspankissa. ARGH! Poliisit saavat selville että olet pöllinyt perunan!"),
    line("Poliisit heittävät sinut kadulle. Menetkö..."),
    // The choice line names no second place and ends in a space.
        line("1. Kirjakauppaan 2. "),
};

constexpr ScriptStep kFishCounter[] = {
    clear(),
    line("Et löydä mitään, joten palaat Kauppahallin ovelle"),
    line("Paina 1."),
};

constexpr ScriptStep kSpiceCounter[] = {
    clear(),
    line("Et löydä mitään, joten palaat Kauppahallin ovelle"),
    line("Paina 1."),
};

constexpr ScriptStep kMeatCounter[] = {
    clear(),
    line("WOU! Löydät täältä soppaluun, pistät sen taskuusi, kävelet ulos ja menet satamaan ja sieltä..."),
    line("1. Laivaan 2. Pois satamasta, kirjakauppaan"),
};

constexpr ScriptStep kHoundsBone[] = {
    clear(),
    line("AARGH!!!! Kaksi verikoiraa juoksee kohti sinua! Onneksi pöllit soppaluun."),
    line("Heität sen koirille, ja pääset läpi. Menetkö..."),
    line("1. Ruumaan 2. Kannelle"),
};

constexpr ScriptStep kBookshop[] = {
    clear(),
    line("Olet Kirjakaupassa. Menetkö..."),
    line("1. Laivaan 2. Poliisille"),
};

constexpr ScriptStep kPolice[] = {
    clear(),
    line("Poliisit heittävät sinut takaisin kadulle..."),
    line("Paina 1"),
};

constexpr ScriptStep kDeck[] = {
    clear(),
    line("Olet kannella. Toteat tämän: EI MITÄÄN! Menetkö..."),
    line("1. Ruumaan 2. Ulos, ja Kirjakauppaan"),
};

constexpr ScriptStep kHold[] = {
    clear(),
    line("Näet ruumassa miehen joka kertoo sinulle tämän: Muista että herra Kvirbel lukee!"),
    line("Menetkö..."),
    line("1. Savon Sanomiin 2. Kirjakauppaan"),
};

// The last colour set here is 7, and it stays in force after answer "1", since market_hall sets
// none of its own.
constexpr ScriptStep kCafe[] = {
    clear(),
    line("Näet kahvilassa istuvan MUSTA YRMEN!!!"),
    line("Mutta ei sinun häntä tarvitse löytää"),
    line("Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!"),
    pause(1),
    color(9),
    line("Voit vielä tarvita niitä!"),
    color(7),
    line("Mutta nyt sinun on palattava aulaan. PAINA 1."),
};

// Runs after any answer but "1", just before the fall through to press_room. That scene sets no
// colour until its 31, so its opening lines then appear in colour 2.
constexpr ScriptStep kCafeNoMatch[] = {color(2)};

// Colour 31 is a blinking one: attribute_for() turns codes from 16 up into the blink bit plus the
// low four bits, here 0x80 + 15 = 0x8f on background 0.
constexpr ScriptStep kPressRoom[] = {
    clear(),
    line("Katsot Painokoneen taakse..."),
    pause(1),
    line("Siellä on Ruotsia puhuva hahmo..."),
    pause(1),
    line("Joka on..."),
    pause(1),
    color(31),
    line("YRME KVIRBEL! Onneksi olkoon! Pääsit pelin läpi!"),
    line(""),
    color(7),
    line("Paina 1"),
};

// Both ways out of this scene reach the credits, by target 29 or by falling through to the next
// row. The answer decides only their colour: 7 after "1", 12 after anything else.
constexpr ScriptStep kPressRoomNoMatch[] = {color(12)};

// The last row has no tests and no row to fall through to, so its `end` step is what finishes the
// game.
constexpr ScriptStep kCredits[] = {
    clear(),
    line("KOODAUS - KALPURVO"),
    line(""),
    line("GRAFIIKKA - KALPURVO"),
    line(""),
    line("KIITOKSET - KALPURVO"),
    line(""),
    line("KAIKKI LOPUT - KALPURVO"),
    line(""),
    line("Paina ALT+F4 lopettaaksesi"),
    end(),
};

// One row of the script as the source writes it.
struct WrittenScene {
  // Must equal the row's place counted from 1, because targets are turned into row indexes by
  // subtracting 1.
  SceneId id;
  std::string_view name;
  std::span<const ScriptStep> steps;
  ScriptTargets tests;
  std::span<const ScriptStep> no_match_steps;
};

// The script row by row: id, name, steps, tests by target (an unmatched
// answer goes on to the next row), no-match steps. Read only while the
// program is compiled, into kPacked below.
constexpr WrittenScene kScript[] = {
    {1, "home", kHome, leads_to(2, 4), {}},
    {2, "grocery", kGrocery, leads_to(11, 6), {}},
    {3, "knocked_out", kKnockedOut, leads_to(2, 6), {}},
    {4, "yard", kYard, leads_to(2, 3), {}},
    {5, "bouncer", kBouncer, leads_to(4), {}},
    {6, "bank_free", kBankFree, leads_to(8, 9), {}},
    {7, "newspaper", kNewspaper, leads_to(2, 6), {}},
    {8, "ship", kShip, leads_to(9, 4), {}},
    {9, "bookstore", kBookstore, leads_to(2, 7), {}},
    {10, "sea", kSea, leads_to(2, 3), {}},
    {11, "took_potato", kTookPotato, leads_to(13, 18), {}},
    {12, "neighbour_yard", kNeighbourYard, leads_to(16, 17), {}},
    {13, "market_hall", kMarketHall, leads_to(19, 20, 21, 27), {}},
    {14, "spotted", kSpotted, leads_to(13, 15), {}},
    {15, "harbour", kHarbour, leads_to(16, 10), {}},
    {16, "hounds", kHounds, leads_to(14, 17), {}},
    {17, "bookstore_2", kBookstore2, leads_to(14, 13), {}},
    {18, "bank_arrest", kBankArrest, leads_to(17, 14), {}},
    {19, "fish_counter", kFishCounter, leads_to(13), {}},
    {20, "spice_counter", kSpiceCounter, leads_to(13), {}},
    {21, "meat_counter", kMeatCounter, leads_to(22, 23), {}},
    {22, "hounds_bone", kHoundsBone, leads_to(26, 25), {}},
    {23, "bookshop", kBookshop, leads_to(22, 24), {}},
    {24, "police", kPolice, leads_to(23), {}},
    {25, "deck", kDeck, leads_to(26, 23), {}},
    {26, "hold", kHold, leads_to(28, 23), {}},
    {27, "cafe", kCafe, leads_to(13), kCafeNoMatch},
    {28, "press_room", kPressRoom, leads_to(29), kPressRoomNoMatch},
    {29, "credits", kCredits, {}, {}},
};

// The script packed at compile time into arrays without a pointer: pointers
// in constant data are relocated when the program is loaded, which makes
// their pages each process's own; these stay shared by every game.
struct PackedStep {
  StepKind kind;
  std::uint8_t value;
  std::uint16_t text;  // where the text begins in the packed texts
  // Length in UTF-8 bytes, not characters. The packed texts have no terminators, so the length is
  // needed to find where a text stops.
  std::uint8_t size;
};
struct PackedScene {
  std::uint8_t id;
  std::uint16_t name;  // where the name begins in the packed texts
  std::uint8_t name_size;
  // Index into the packed steps of all scenes. The opening has 8 steps and no no-match steps, so
  // grocery starts at 8 and, with its 3 steps, knocked_out at 11.
  std::uint16_t first_step;
  std::uint8_t step_count;
  // These steps need no index of their own: they begin at first_step + step_count.
  std::uint8_t no_match_count;
  ScriptTargets tests;
};

// Must count exactly what pack() stores, since the result sizes the array it fills. With too low a
// count pack() would write past the end, which stops the compilation; too high a count would leave
// blank `clear` steps at the end.
constexpr std::size_t count_steps() {
  std::size_t count = 0;
  for (const WrittenScene& scene : kScript) count += scene.steps.size() + scene.no_match_steps.size();
  return count;
}

// Counts scene names as well as step texts, because both go into the same array. Repeated texts
// count each time, as pack() does not share them.
constexpr std::size_t count_text_bytes() {
  std::size_t count = 0;
  for (const WrittenScene& scene : kScript) {
    count += scene.name.size();
    for (const ScriptStep& step : scene.steps) count += step.text.size();
    for (const ScriptStep& step : scene.no_match_steps) count += step.text.size();
  }
  return count;
}

constexpr std::size_t kSceneCount = std::size(kScript);
constexpr std::size_t kStepCount = count_steps();
constexpr std::size_t kTextBytes = count_text_bytes();
// Offsets and step indexes are kept in 16 bits, which reach 65535; below these limits none of them
// is cut when narrowed.
static_assert(kTextBytes < 65536 && kStepCount < 65536, "the script outgrew its packed form");

// The empty initialisers give every element a value, so pack() can declare one of these and fill
// it in during constant evaluation.
struct PackedScript {
  std::array<char, kTextBytes> texts{};
  std::array<PackedStep, kStepCount> steps{};
  std::array<PackedScene, kSceneCount> scenes{};
};

// Two running positions, `text` and `step`, are shared by the helpers below and only move forward,
// so everything is laid out without gaps in script order.
constexpr PackedScript pack() {
  PackedScript packed;
  std::size_t text = 0;
  std::size_t step = 0;
  // Appends a text and returns where it begins. An empty text adds no bytes and gets the current
  // position, which with size 0 is never read.
  auto add_text = [&](std::string_view what) {
    const std::size_t begin = text;
    for (char c : what) packed.texts[text++] = c;
    return static_cast<std::uint16_t>(begin);
  };
  auto add_steps = [&](std::span<const ScriptStep> steps) {
    for (const ScriptStep& each : steps) {
      packed.steps[step++] = PackedStep{each.kind, each.value, add_text(each.text),
                                        static_cast<std::uint8_t>(each.text.size())};
    }
  };
  for (std::size_t place = 0; place < kSceneCount; ++place) {
    const WrittenScene& scene = kScript[place];
    PackedScene& row = packed.scenes[place];
    row.id = static_cast<std::uint8_t>(scene.id);
    row.name_size = static_cast<std::uint8_t>(scene.name.size());
    // The name goes in ahead of the scene's texts. For the first row "home" takes bytes 0 to 3;
    // its clear and colour steps then record offset 4 with size 0, and its title line begins at 4.
    row.name = add_text(scene.name);
    // Has to be taken before add_steps() moves `step` on.
    row.first_step = static_cast<std::uint16_t>(step);
    row.step_count = static_cast<std::uint8_t>(scene.steps.size());
    row.no_match_count = static_cast<std::uint8_t>(scene.no_match_steps.size());
    row.tests = scene.tests;
    add_steps(scene.steps);
    // Must directly follow the scene's own steps: readers find the no-match steps by adding
    // step_count to first_step.
    add_steps(scene.no_match_steps);
  }
  return packed;
}

// Being constexpr, this makes pack() run in the compiler, where an access outside an array is an
// error instead of a stray write.
constexpr PackedScript kPacked = pack();

// Whether every line of the script fits the buffer it is converted into.
constexpr bool lines_fit(std::size_t bytes) {
  // Steps without a text have size 0 and pass, so all kinds can go through the same test.
  for (const PackedStep& step : kPacked.steps) {
    if (step.size > bytes) return false;
  }
  return true;
}
static_assert(lines_fit(kMaxLineBytes), "a line of the script is longer than kMaxLineBytes");

// The view points into kPacked, which lives as long as the program, so callers may keep it. It is
// not null-terminated and must not be handed on as a C string.
std::string_view packed_text(std::uint16_t begin, std::uint8_t size) {
  return std::string_view(kPacked.texts.data() + begin, size);
}

// A written step as values, its text in code page 437.
SceneStep step_values(const ScriptStep& step) {
  // Starts from neutral values; only the field that belongs to the step's kind is then filled, so
  // the others stay 0 or empty.
  SceneStep values{step.kind, 0, {}, 0};
  if (step.kind == StepKind::color) values.color_code = step.value;
  if (step.kind == StepKind::pause) values.seconds = step.value;
  if (step.kind == StepKind::line) values.text = console::cp437_from_utf8(step.text);
  return values;
}

// Expands `count` consecutive steps. A count of 0, as for most scenes' no-match steps, gives an
// empty list.
std::vector<SceneStep> steps_values(std::size_t first, std::size_t count) {
  std::vector<SceneStep> values;
  for (std::size_t i = first; i < first + count; ++i) values.push_back(step_values(script_step(i)));
  return values;
}

}  // namespace

std::size_t script_scene_count() { return kSceneCount; }

// `place` counts from 0 and is not checked: it must be below script_scene_count(). The result is a
// small value whose name still refers to the packed texts.
ScriptScene script_scene(std::size_t place) {
  const PackedScene& row = kPacked.scenes[place];
  return ScriptScene{row.id, packed_text(row.name, row.name_size), row.first_step, row.step_count,
                     row.no_match_count, row.tests};
}

// `index` runs over the steps of all scenes, not within one scene, and is not checked. Callers get
// valid ones from a row's first_step and its counts.
ScriptStep script_step(std::size_t index) {
  const PackedStep& step = kPacked.steps[index];
  return ScriptStep{step.kind, step.value, packed_text(step.text, step.size)};
}

const std::vector<Scene>& story_script() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls cost nothing. The language lets just one thread do the building.
  static const std::vector<Scene> script = [] {
    std::vector<Scene> scenes;
    for (std::size_t place = 0; place < kSceneCount; ++place) {
      const ScriptScene row = script_scene(place);
      Scene scene{row.id, std::string(row.name), steps_values(row.first_step, row.step_count), {},
                  steps_values(row.first_step + row.step_count, row.no_match_count)};
      // Turns positions into expected answers: grocery's targets 11 and 6 become {"1", 11} and
      // {"2", 6}.
      for (std::uint8_t i = 0; i < row.tests.count; ++i) {
        scene.tests.push_back(AnswerTest{std::string(1, static_cast<char>('1' + i)), row.tests.targets[i]});
      }
      scenes.push_back(std::move(scene));
    }
    return scenes;
  }();
  return script;
}

// Returns an empty string when the rules hold, otherwise a message on the first breach, scene by
// scene. It judges the vector it is given, not the packed data, so altered scripts can be checked
// too. An empty vector passes, since there is no scene to look at.
std::string check_script(const std::vector<Scene>& script) {
  const auto n = static_cast<SceneId>(script.size());
  for (SceneId place = 1; place <= n; ++place) {
    const Scene& scene = script[place - 1];
    const std::string where = "scene " + std::to_string(place) + " " + scene.name + ": ";
    if (scene.id != place) return where + "id out of order";
    // Emptiness is tested first, as front() on an empty vector is undefined; back() further down
    // relies on this check too.
    if (scene.steps.empty() || scene.steps.front().kind != StepKind::clear)
      return where + "does not start with clear";
    // Starts at 1 because step 0 has just been found to be the `clear`.
    for (std::size_t i = 1; i < scene.steps.size(); ++i)
      if (scene.steps[i].kind == StepKind::clear) return where + "clear after the first step";
    for (const SceneStep& step : scene.no_match_steps)
      if (step.kind == StepKind::clear) return where + "clear among the no-match steps";
    const std::size_t tests = scene.tests.size();
    const bool last = place == n;
    // The last scene has no next row for an unmatched answer, so it must read none and must finish
    // with `end`.
    if (last) {
      if (tests != 0) return where + "the last scene reads an answer";
      if (scene.steps.back().kind != StepKind::end) return where + "the last scene does not end";
    } else if (tests != 1 && tests != 2 && tests != 4) {
      return where + "has " + std::to_string(tests) + " tests";
    }
    for (std::size_t i = 0; i < tests; ++i) {
      const AnswerTest& test = scene.tests[i];
      // Expected answers must run "1", "2", ... without gaps, because the runner pairs the answer
      // with a target purely by position.
      if (test.expected != std::string(1, static_cast<char>('1' + i)))
        return where + "test " + std::to_string(i + 1) + " expects \"" + test.expected + "\"";
      // Refusing 0 matters as much as the upper bound: the runner reads target 0 as no match and
      // would go on to the next row.
      if (test.target < 1 || test.target > n) return where + "a target outside the script";
      if (test.target == 1) return where + "a test leads back to the opening";
    }
  }
  return {};
}

}  // namespace story
