// The scripted walks through the game whose output is measured: each a list
// of key presses, one terminal answer first.
#pragma once

#include <string>
#include <vector>

#include "recording_host.h"

namespace bench {

struct Walk {
  std::string name;
  std::string description;
  std::vector<KeyChunk> keys;
  bool reaches_credits = false;  // the run ends by itself after its keys
};

// Enter at every question, from the opening to the credits.
Walk empty_walk();
// The shortest road from the opening to the credits: "1", "1", "1", "4",
// then Enter twice.
Walk shortest_walk();
// Long answers, edited with Home, Ins, Backspace and the word moves, at
// several scenes; ends after the last of them.
Walk edited_walk();
// Twenty refused lines "1,2" at the opening, scrolling the text window.
Walk refused_walk();

std::vector<Walk> all_walks();

// Plays the game on `host` (made from a walk's keys) until it ends or its
// keys are used up; says which.
std::string play(RecordingHost& host);

}  // namespace bench
