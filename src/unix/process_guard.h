// What the game's process needs of Unix beside its terminal: the report an
// arithmetic fault writes, the stack's limit, and the process's exit.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace unix_host {

// The process's guard. One instance for the whole run, made before the host.
class ProcessGuard {
 public:
  // The report the arithmetic fault handler writes before the end (line ends
  // included; cut at kFaultReportCapacity bytes).
  void set_fault_report(std::string_view report);
  // The stack's size limit (ulimit -s); nothing when there is none.
  std::optional<std::size_t> stack_limit() const;
  // Ends the process with `status`; the host has put everything back.
  [[noreturn]] static void exit(int status);
  // Runs `body`, which ends the process, on a stack of at least
  // `stack_bytes`: the process's own where its limit allows that much, else
  // a thread's of that size, so that a run under a smaller limit still
  // reaches its report and its end.
  [[noreturn]] void run(void (*body)(void*), void* data, std::size_t stack_bytes) const;
};

// Room for the fault report: the handler cannot allocate.
constexpr std::size_t kFaultReportCapacity = 160;

// The fault report last set; empty before. Async-signal-safe: the fault
// handler reads it.
std::string_view fault_report();

}  // namespace unix_host
