/*
 * Turns the return address of a story call into an offset within the loaded image and hands it to
 * the GameConsole just before the operation itself.
 */
#include "unix/call_site_recorder.h"

#include <dlfcn.h>

#include <cstdint>

namespace unix_host {

using console::ColorCode;

std::uint32_t code_offset(const void* address) {
  Dl_info info {};
  if (address != nullptr && ::dladdr(address, &info) != 0 && info.dli_fbase != nullptr) {
    // Subtracting the load base keeps the result the same wherever the image is loaded:
    // 0x7f0000001234 with base 0x7f0000000000 gives 0x1234.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                      reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  }
  // With no image found, the low 32 bits of the raw address stand in; null gives 0.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

// Only the operations that can end in a fatal error note their caller.
__attribute__((noinline)) void CallSiteRecorder::set_color(ColorCode code) {
  // Level 0 is this function's own return address, so it must be read here, not in a helper.
  game_.set_call_site(code_offset(__builtin_return_address(0)));
  game_.set_color(code);
}

__attribute__((noinline)) void CallSiteRecorder::read_answer() {
  game_.set_call_site(code_offset(__builtin_return_address(0)));
  game_.read_answer();
}

void CallSiteRecorder::clear_screen() { game_.clear_screen(); }
void CallSiteRecorder::print_line(std::string_view codes) { game_.print_line(codes); }
bool CallSiteRecorder::answer_equals(std::string_view expected) const {
  return game_.answer_equals(expected);
}
void CallSiteRecorder::pause_seconds(std::int32_t seconds) { game_.pause_seconds(seconds); }
void CallSiteRecorder::end_program() { game_.end_program(); }

}  // namespace unix_host
