// The console's operations as the story engine sees them: the story's one
// port. GameConsole implements them for every front end; tests drive the
// story through fakes of their own.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace console {

// Every console operation of the story engine. Texts are code page 437 codes.
// None of them reports an error: a fault ends the program inside the console.
class ConsoleOperations {
 public:
  virtual ~ConsoleOperations() = default;

  // Empties the screen; the cursor goes to the top left, the colour stays.
  virtual void clear_screen() = 0;
  // Sets the colour of all output that follows (0 to 31).
  virtual void set_color(ColorCode code) = 0;
  // Writes a text and moves to the start of the next line.
  virtual void print_line(std::string_view codes) = 0;
  // Reads one answer line after the prompt "? "; returns only with an
  // accepted answer.
  virtual void read_answer() = 0;
  // True when the last accepted answer is exactly `expected`.
  virtual bool answer_equals(std::string_view expected) const = 0;
  // Waits whole seconds, or until a key goes down.
  virtual void pause_seconds(std::int32_t seconds) = 0;
  // Ends the program normally. GameConsole never returns from it.
  virtual void end_program() = 0;
};

}  // namespace console
