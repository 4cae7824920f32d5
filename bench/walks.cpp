#include "walks.h"

#include "console/game_console.h"
#include "story/runner.h"
#include "terminal/terminal_front_end.h"

namespace bench {

namespace {

// Frame labels: what made the console draw.
constexpr const char* kStart = "start";
constexpr const char* kNextScene = "Enter: next scene";
constexpr const char* kRefused = "Enter: refused line";
constexpr const char* kTyped = "typed character";
constexpr const char* kHomeEnd = "Home, End";
constexpr const char* kInsertKey = "Ins";
constexpr const char* kBackspaceKey = "Backspace";
constexpr const char* kWordMove = "Ctrl+Left, Ctrl+Right";

// What xterm answers to the start-up questions: its cursor colour (OSC 12)
// and default foreground (OSC 10), both black, its name and version
// (XTVERSION: DCS > | XTerm(379) ST), and last the device attributes (CSI ?
// 62 ; 22 c, a VT220 with colour), which end the console's wait. With the
// cursor colour reported, the game colours the cursor and puts it back at
// the end.
constexpr const char* kStartAnswers =
    "\x1b]12;rgb:0000/0000/0000\x07\x1b]10;rgb:0000/0000/0000\x07\x1bP>|XTerm(379)\x1b\\\x1b[?62;22c";

constexpr const char* kEnter = "\r";
constexpr const char* kBackspace = "\x7f";
constexpr const char* kHome = "\x1b[H";           // CSI H
constexpr const char* kEnd = "\x1b[F";            // CSI F
constexpr const char* kInsert = "\x1b[2~";        // CSI 2 ~
constexpr const char* kWordLeft = "\x1b[1;5D";    // CSI 1 ; 5 D: Ctrl+Left
constexpr const char* kWordRight = "\x1b[1;5C";   // CSI 1 ; 5 C: Ctrl+Right

// The scenes of the game that read an answer on the way of empty answers.
constexpr int kAnsweringScenes = 28;

void add(Walk& walk, const char* bytes, const char* label) { walk.keys.push_back({bytes, label}); }

// One key press per character; a UTF-8 character's bytes come together.
void type(Walk& walk, const std::string& text) {
  for (unsigned char c : text) {
    const bool continuation = (c & 0xC0) == 0x80;
    // "ä" is C3 A4: C3 opens a chunk, and A4, whose top bits are 10, joins it, so one read
    // delivers the whole character.
    if (continuation && !walk.keys.empty()) {
      walk.keys.back().bytes += static_cast<char>(c);
    } else {
      walk.keys.push_back({std::string(1, static_cast<char>(c)), kTyped});
    }
  }
}

void repeat(Walk& walk, const char* bytes, const char* label, int times) {
  for (int i = 0; i < times; ++i) add(walk, bytes, label);
}

Walk begin(std::string name, std::string description) {
  Walk walk{std::move(name), std::move(description), {}, false};
  add(walk, kStartAnswers, kStart);
  return walk;
}

}  // namespace

Walk empty_walk() {
  Walk walk = begin("empty", "Enter at every question, opening to credits");
  // With too few Enters the run stops at "keys used up" before the credits, against the flag set
  // below.
  for (int i = 0; i < kAnsweringScenes; ++i) add(walk, kEnter, kNextScene);
  walk.reaches_credits = true;
  return walk;
}

Walk shortest_walk() {
  Walk walk = begin("shortest", "the shortest road, opening to credits");
  for (const char* answer : {"1", "1", "1", "4", "", ""}) {
    // An empty answer adds no chunk here, so its scene gets Enter alone.
    type(walk, answer);
    add(walk, kEnter, kNextScene);
  }
  walk.reaches_credits = true;
  return walk;
}

Walk edited_walk() {
  Walk walk = begin("edited", "long answers edited at 6 scenes");
  // Answers of two rows and more, none of them a choice and none refused.
  const std::string answers[] = {
      "menen ensin kauppaan ja sitten pihalle katsomaan onko siella ketaan joka tietaa missa "
      "Kvirbel on",
      "otan perunan hyllylta aivan hiljaa ja kenenkaan huomaamatta ja lahden sitten pankkiin "
      "nostamaan rahaa",
      "herään metsästä enkä tiedä missä olen joten kävelen takaisin kaupunkiin",
      "tällä kertaa en mene kioskille vaan jään pihalle odottamaan että joku tulee kertomaan "
      "mihin Kvirbel meni eilen illalla",
      "annan portsarille vähän ruokaa jotta hän päästää minut eteenpäin",
      "en mene satamaan enkä kirjakauppaan vaan jään tähän miettimään mitä seuraavaksi "
      "tekisin",
  };
  for (const std::string& answer : answers) {
    type(walk, answer);
    add(walk, kHome, kHomeEnd);
    // Ins toggles, and the Home or word move before each Ins has switched insert mode off, so each
    // one here switches it on.
    add(walk, kInsert, kInsertKey);
    type(walk, "no ");
    // In the first answer this goes from "menen" to "sitten"; the three Backspaces then delete "ja
    // " before it.
    repeat(walk, kWordRight, kWordMove, 4);
    repeat(walk, kBackspace, kBackspaceKey, 3);
    add(walk, kInsert, kInsertKey);
    type(walk, "xyz");
    // Six words on and three back: in the first answer from "xyzsitten" to "joka", then to "onko",
    // where "ja " goes in.
    repeat(walk, kWordRight, kWordMove, 6);
    repeat(walk, kWordLeft, kWordMove, 3);
    add(walk, kInsert, kInsertKey);
    type(walk, "ja ");
    add(walk, kEnd, kHomeEnd);
    repeat(walk, kBackspace, kBackspaceKey, 5);
    add(walk, kEnter, kNextScene);
  }
  return walk;
}

Walk refused_walk() {
  Walk walk = begin("refused", "20 refused lines \"1,2\" at the opening");
  for (int i = 0; i < 20; ++i) {
    // The comma outside quotes gets the line refused, so the opening asks again; 20 rounds of
    // three characters and Enter make 80 chunks.
    type(walk, "1,2");
    add(walk, kEnter, kRefused);
  }
  return walk;
}

std::vector<Walk> all_walks() { return {empty_walk(), shortest_walk(), refused_walk(), edited_walk()}; }

std::string play(RecordingHost& host) {
  terminal::TerminalFrontEnd front_end(host, &RecordingHost::end_run);
  console::GameConsole console(front_end);
  try {
    console.start_console();
    // Any earlier, the start-up writes would be recorded as frames; any later, the story's first
    // drawings would count as set-up.
    host.begin_frames(console.screen());
    story::run_story(console);
    console.end_program();
  } catch (const RunEnded& ended) {
    return "ended with status " + std::to_string(ended.status);
  } catch (const ScriptEnded&) {
    // wait() files the open frame before it throws, so one is left here only if something was
    // written during the unwinding.
    host.close_frame();
    return "keys used up";
  }
  return "returned without an end";
}

}  // namespace bench
