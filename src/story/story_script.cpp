/*
 * Holds the story as a table of 29 scenes and builds it once. Small makers turn colours, texts and
 * pauses into steps, leads_to turns a list of targets into answer tests, and build_script
 * assembles the rows that story_script keeps and hands out by const reference. The runner finds a
 * scene by its place in the table, so the order of the rows is part of the story. check_script
 * describes the first rule a script breaks; story_script does not call it, so building the table
 * does not check it.
 */
#include "story/story_script.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "console/cp437.h"

namespace story {

namespace {

// Step makers, so the table reads as the story does. Texts are written in
// UTF-8 and converted to code page 437 once, when the table is built.
SceneStep clear() { return SceneStep{StepKind::clear, 0, {}, 0}; }
SceneStep color(int code) { return SceneStep{StepKind::color, code, {}, 0}; }
// The step owns its converted text, so the view need only last for the call. A blank line("") is a
// step like any other: the runner still calls print_line for it.
SceneStep line(std::string_view utf8) {
  return SceneStep{StepKind::line, 0, console::cp437_from_utf8(utf8), 0};
}
SceneStep pause(int seconds) { return SceneStep{StepKind::pause, 0, {}, seconds}; }
// The runner stops the whole story after this step, so whatever follows it in a scene, the
// no-match steps included, does not play.
SceneStep end() { return SceneStep{StepKind::end, 0, {}, 0}; }

// The steps of a scene, moved into place rather than copied as a list's
// elements would be.
template <typename... Steps>
std::vector<SceneStep> steps(Steps&&... each) {
  std::vector<SceneStep> list;
  // Room for the whole pack up front (eight steps for scene 1) keeps push_back from reallocating.
  // The fold appends from left to right, so the steps play in the order written, even though C++
  // may evaluate the maker calls themselves in another order; they share no state.
  list.reserve(sizeof...(each));
  (list.push_back(std::forward<Steps>(each)), ...);
  return list;
}

// The tests of a scene, by target: the first for "1", the second for "2", ...
std::vector<AnswerTest> leads_to(std::initializer_list<SceneId> targets) {
  std::vector<AnswerTest> tests;
  char expected = '1';
  // The expected digit moves on with each target: {2, 4} gives "1" to scene 2 and "2" to scene 4.
  // One char holds one digit, so nine targets are the limit; a tenth would expect ":". The string
  // constructor takes the count first, then the character.
  for (SceneId target : targets) tests.push_back(AnswerTest{std::string(1, expected++), target});
  return tests;
}

// The script row by row: id, name, steps, tests by target (an unmatched
// answer goes on to the next row), no-match steps. The rows are built in
// place and moved into the table, not copied as a list's elements would be.
std::vector<Scene> build_script() {
  // Moving or inserting a row shifts the places behind it, so their ids and every target that
  // names them must change too. The order also carries routes that no test shows: scenes 5 and 12
  // are nobody's target and play only after an unmatched answer in scenes 4 and 11. Scenes 27 and
  // 28 have no-match steps, which set a colour just before the next row plays; a matched answer
  // there leaves the colour alone.
  Scene rows[] = {
      {1, "home",
       steps(clear(), color(12), line("                         VIRPELOKA 3"), color(10),
        line("Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!"),
        line("Olet jälleen kerran kotonasi"),
        line("Menetkö..."),
        line("1. Kauppaan 2. Pihalle")),
       leads_to({2, 4}),
       {}},
      {2, "grocery",
       steps(clear(),
        line("Olet siis K-Kaupassa. Mitä teet?"),
        line("1. Poimit hyllyltä vaivihkaa perunan (HUOM! se on laitonta!) 2. Lähdet Osuuspankkiin")),
       leads_to({11, 6}),
       {}},
      {3, "knocked_out",
       steps(clear(),
        line("AIH!! Sinut on kolkattu! Heräät metsästä. Menetkö..."),
        line("1. kauppaan 2. pankki")),
       leads_to({2, 6}),
       {}},
      {4, "yard",
       steps(clear(),
        line("Olet omalla pihallasi. Menetkö..."),
        line("1. kauppa 2. kioski")),
       leads_to({2, 3}),
       {}},
      {5, "bouncer",
       steps(clear(),
        line("Portsari ei päästä sinua eteenpäin, koska on nälkäinen."),
        line("paina 1. niin pääset pihalle")),
       leads_to({4}),
       {}},
      {6, "bank_free",
       steps(clear(),
        line("Olet siis Osuuspankissa. Koska et pöllinyt pottua, sinua EI pidätetä"),
        line("Menetkö..."),
        line("1.Satamaan, ja laivaan 2.Kirjakauppaan")),
       leads_to({8, 9}),
       {}},
      {7, "newspaper",
       steps(clear(),
        line("Olet Savon Sanomissa. Tönäiset vahingossa yhtä painajaa, ja hän tippuu musteeseen!"),
        line("Lähdetkö juosten..."),
        line("1. Kauppaan 2. Osuuspankkiin")),
       leads_to({2, 6}),
       {}},
      {8, "ship",
       steps(clear(),
        line("Olet laivalla. Yhtäkkiä tulee joukko KuPSin kannattajia, ja he heittävät sinut kannelta mereen"),
        line("Uit rantaan ja olet valmis menemään..."),
        line(""),
        line("1. Suomalaiseen kirjakauppaan 2. Kotiisi")),
       leads_to({9, 4}),
       {}},
      {9, "bookstore",
       steps(clear(),
        line("Olet siis Suomalaisessa Kirjakaupassa. Menetkö..."),
        line("1. Kauppaan 2. Savon Sanomien toimitukseen")),
       leads_to({2, 7}),
       {}},
      {10, "sea",
       steps(clear(),
        line("AAARGH!!! Hyppäät mereen aaltojen vietäväksi!"),
        line("Sinulta tippuvat kaikki tavarat mitä taskussasi oli!!"),
        line("HUHHUH!! Olet päässyt rantaan ja menet..."),
        line("1. Kauppaan 2. kioskiin")),
       leads_to({2, 3}),
       {}},
      {11, "took_potato",
       steps(clear(),
        line("Otit perunan. Kävelet kaupasta ulos. Menetkö..."),
        line("1. Kauppahalliin 2. Osuuspankkiin")),
       leads_to({13, 18}),
       {}},
      {12, "neighbour_yard",
       steps(clear(),
        line("Olet Kulden pihalla. Et löydä sieltä mitään. Menetkö..."),
        line("1. Laivaan 2. Kirjakauppaan")),
       leads_to({16, 17}),
       {}},
      {13, "market_hall",
       steps(clear(),
        line("Hyvä että keksit pölliä perunan! Nyt se tulee sinulle tarpeeseen!"),
        line("Annat perunan portsarille, ja hän päästää sinut ohitseen"),
        line("Menetkö siis siellä Kauppahallissa..."),
        line("1. Kala osastolle 2. Mauste osastolle 3. Liha osastolle 4. Kahvilaan")),
       leads_to({19, 20, 21, 27}),
       {}},
      {14, "spotted",
       steps(clear(),
        line("Aijai! sinut on huomattu PAKENE NIIN PIAN KUIN MAHDOLLISTA!!"),
        line("Menetkö siis..."),
        line("1. Kauppahalliin 2. Satamaan")),
       leads_to({13, 15}),
       {}},
      {15, "harbour",
       steps(clear(),
        line("Olet siis satamassa missä on vain hoipertelevia merimiehiä..."),
        line("Siksi et viihdy siellä ja menet..."),
        line("1. Laivaan 2. Mereen")),
       leads_to({16, 10}),
       {}},
      {16, "hounds",
       steps(clear(),
        line("AARGH!!!! Kaksi verikoiraa juoksee kohti sinua! Sinun on pakko hypätä takaisin maihin"),
        line("Menetkö..."),
        line("1. Savon Sanomiin 2. Kirjakauppaan")),
       leads_to({14, 17}),
       {}},
      {17, "bookstore_2",
       steps(clear(),
        line("Olet siis Suomalaisessa kirjakaupassa. Menetkö..."),
        line("1. Savon Sanomiin 2. Kauppahalliin")),
       leads_to({14, 13}),
       {}},
      {18, "bank_arrest",
       steps(clear(),
        line("Olet Osuuspankissa. ARGH! Poliisit saavat selville että olet pöllinyt perunan!"),
        line("Poliisit heittävät sinut kadulle. Menetkö..."),
        // The choice line names no second place and ends in a space.
        line("1. Kirjakauppaan 2. ")),
       leads_to({17, 14}),
       {}},
      {19, "fish_counter",
       steps(clear(),
        line("Et löydä mitään, joten palaat Kauppahallin ovelle"),
        line("Paina 1.")),
       leads_to({13}),
       {}},
      {20, "spice_counter",
       steps(clear(),
        line("Et löydä mitään, joten palaat Kauppahallin ovelle"),
        line("Paina 1.")),
       leads_to({13}),
       {}},
      {21, "meat_counter",
       steps(clear(),
        line("WOU! Löydät täältä soppaluun, pistät sen taskuusi, kävelet ulos ja menet satamaan ja sieltä..."),
        line("1. Laivaan 2. Pois satamasta, kirjakauppaan")),
       leads_to({22, 23}),
       {}},
      {22, "hounds_bone",
       steps(clear(),
        line("AARGH!!!! Kaksi verikoiraa juoksee kohti sinua! Onneksi pöllit soppaluun."),
        line("Heität sen koirille, ja pääset läpi. Menetkö..."),
        line("1. Ruumaan 2. Kannelle")),
       leads_to({26, 25}),
       {}},
      {23, "bookshop",
       steps(clear(),
        line("Olet Kirjakaupassa. Menetkö..."),
        line("1. Laivaan 2. Poliisille")),
       leads_to({22, 24}),
       {}},
      {24, "police",
       steps(clear(),
        line("Poliisit heittävät sinut takaisin kadulle..."),
        line("Paina 1")),
       leads_to({23}),
       {}},
      {25, "deck",
       steps(clear(),
        line("Olet kannella. Toteat tämän: EI MITÄÄN! Menetkö..."),
        line("1. Ruumaan 2. Ulos, ja Kirjakauppaan")),
       leads_to({26, 23}),
       {}},
      {26, "hold",
       steps(clear(),
        line("Näet ruumassa miehen joka kertoo sinulle tämän: Muista että herra Kvirbel lukee!"),
        line("Menetkö..."),
        line("1. Savon Sanomiin 2. Kirjakauppaan")),
       leads_to({28, 23}),
       {}},
      {27, "cafe",
       steps(clear(),
        line("Näet kahvilassa istuvan MUSTA YRMEN!!!"),
        line("Mutta ei sinun häntä tarvitse löytää"),
        line("Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!"),
        pause(1),
        color(9),
        line("Voit vielä tarvita niitä!"),
        color(7),
        line("Mutta nyt sinun on palattava aulaan. PAINA 1.")),
       leads_to({13}),
       {color(2)}},
      {28, "press_room",
       steps(clear(),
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
        line("Paina 1")),
       leads_to({29}),
       {color(12)}},
      {29, "credits",
       steps(clear(),
        line("KOODAUS - KALPURVO"),
        line(""),
        line("GRAFIIKKA - KALPURVO"),
        line(""),
        line("KIITOKSET - KALPURVO"),
        line(""),
        line("KAIKKI LOPUT - KALPURVO"),
        line(""),
        line("Paina ALT+F4 lopettaaksesi"),
        end()),
       {},
       {}},
  };
  // The move iterators hand each row's strings and vectors over to the table. The array's rows
  // have unspecified contents afterwards, which nothing reads, since the array ends with this
  // return.
  return std::vector<Scene>(std::make_move_iterator(std::begin(rows)), std::make_move_iterator(std::end(rows)));
}

}  // namespace

const std::vector<Scene>& story_script() {
  // The language runs this initialization once, even when threads race to the first call, and
  // tries again on the next call if building throws. References into the script stay valid until
  // static objects are destroyed at exit.
  static const std::vector<Scene> script = build_script();
  return script;
}

// Goes through the rows in order and returns at the first broken rule, with a text such as "scene
// 5 bouncer: has 3 tests". A script without rows gives an empty text, since the loop never runs.
std::string check_script(const std::vector<Scene>& script) {
  const auto n = static_cast<SceneId>(script.size());
  for (SceneId place = 1; place <= n; ++place) {
    const Scene& scene = script[place - 1];
    const std::string where = "scene " + std::to_string(place) + " " + scene.name + ": ";
    // Ids must match places because targets are looked up by place. Ids 1, 2, 4 are reported at
    // scene 3: the message names the place, not the id.
    if (scene.id != place) return where + "id out of order";
    // The emptiness test comes first because front() here and back() further down need at least
    // one step.
    if (scene.steps.empty() || scene.steps.front().kind != StepKind::clear)
      return where + "does not start with clear";
    for (std::size_t i = 1; i < scene.steps.size(); ++i)
      if (scene.steps[i].kind == StepKind::clear) return where + "clear after the first step";
    // The scene that follows starts with its own clear, so these steps need none.
    for (const SceneStep& step : scene.no_match_steps)
      if (step.kind == StepKind::clear) return where + "clear among the no-match steps";
    const std::size_t tests = scene.tests.size();
    const bool last = place == n;
    if (last) {
      // An answer here could fall through to no further row, so the last scene must stop through
      // its final step instead.
      if (tests != 0) return where + "the last scene reads an answer";
      if (scene.steps.back().kind != StepKind::end) return where + "the last scene does not end";
    } else if (tests != 1 && tests != 2 && tests != 4) {
      return where + "has " + std::to_string(tests) + " tests";
    }
    for (std::size_t i = 0; i < tests; ++i) {
      const AnswerTest& test = scene.tests[i];
      // Test i must expect the digit '1' + i, so the fourth, at i = 3, expects "4". This refuses
      // gaps, duplicates and swapped tests alike; the message counts tests from 1.
      if (test.expected != std::string(1, static_cast<char>('1' + i)))
        return where + "test " + std::to_string(i + 1) + " expects \"" + test.expected + "\"";
      // Outside this range the runner would leave its loop without an end step: in 29 scenes,
      // target 30 gives index 29, and target 0 gives -1, which becomes a huge unsigned index.
      if (test.target < 1 || test.target > n) return where + "a target outside the script";
      // Scene 1 is a valid place but only a starting point: with no test leading to it, the
      // opening plays once in a run.
      if (test.target == 1) return where + "a test leads back to the opening";
    }
  }
  return {};
}

}  // namespace story
