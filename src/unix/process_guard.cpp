#include "unix/process_guard.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace unix_host {

namespace {

char g_fault_report[kFaultReportCapacity];
std::size_t g_fault_report_size = 0;

}  // namespace

void ProcessGuard::set_fault_report(std::string_view report) {
  // SIGFPE held off while the report changes, so that its handler never
  // reads half of one.
  sigset_t fault;
  sigset_t old;
  sigemptyset(&fault);
  sigaddset(&fault, SIGFPE);
  ::sigprocmask(SIG_BLOCK, &fault, &old);
  g_fault_report_size = std::min(report.size(), kFaultReportCapacity);
  std::memcpy(g_fault_report, report.data(), g_fault_report_size);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::optional<std::size_t> ProcessGuard::stack_limit() const {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  // A limit beyond what a size holds (a 32-bit system's) is as good as none.
  if (limit.rlim_cur >= std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

void ProcessGuard::exit(int status) { std::exit(status); }

std::string_view fault_report() { return std::string_view(g_fault_report, g_fault_report_size); }

}  // namespace unix_host
