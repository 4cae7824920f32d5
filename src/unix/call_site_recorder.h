// Notes the story's call site for the fatal error report: the story's port,
// in front of the GameConsole, records where in the program the story called
// each operation, so that the report names the place. Finding a caller's
// address is the host's business.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console_operations.h"
#include "console/game_console.h"

namespace unix_host {

// Forwards every operation to `game`, first telling it the offset in the
// program of the story code's call. Never inlined into its callers, so the
// return address is the story's.
class CallSiteRecorder final : public console::ConsoleOperations {
 public:
  explicit CallSiteRecorder(console::GameConsole& game) : game_(game) {}

  void clear_screen() override;
  void set_color(console::ColorCode code) override;
  void print_line(std::string_view codes) override;
  void read_answer() override;
  bool answer_equals(std::string_view expected) const override;
  void pause_seconds(std::int32_t seconds) override;
  void end_program() override;

 private:
  console::GameConsole& game_;
};

// The offset of `address` from the start of the program's image.
std::uint32_t code_offset(const void* address);

}  // namespace unix_host
