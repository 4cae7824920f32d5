// A Console in front of the GameConsole that notes where the story called
// each operation, so that the fatal error report names the place in the
// program. Finding a caller's address is the host's business.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/game_console.h"

namespace unix_host {

// Forwards every operation to `game`, first telling it the offset in the
// program of the story code's call. Never inlined into its callers, so the
// return address is the story's.
class CallSiteConsole final : public console::Console {
 public:
  explicit CallSiteConsole(console::GameConsole& game) : game_(game) {}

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
