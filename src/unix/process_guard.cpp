#include "unix/process_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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

namespace {

struct ThreadBody {
  void (*body)(void*);
  void* data;
  sigset_t mask;  // the process's signal mask, which the body runs with
};

extern "C" void* run_thread_body(void* argument) {
  auto* job = static_cast<ThreadBody*>(argument);
  ::pthread_sigmask(SIG_SETMASK, &job->mask, nullptr);
  job->body(job->data);
  std::abort();  // the body ends the process
}

}  // namespace

void ProcessGuard::run(void (*body)(void*), void* data, std::size_t stack_bytes) const {
  const std::optional<std::size_t> limit = stack_limit();
  if (!limit || *limit >= stack_bytes) {
    body(data);
    std::abort();
  }
  // A stack of its own, with an inaccessible page below it, mapped at once;
  // the first thread gets no signal and waits for the body to end the
  // process, so that every signal's handler runs on the body's thread.
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
  void* mapped = ::mmap(nullptr, guard + stack_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ThreadBody job{body, data, {}};
  sigset_t all;
  sigfillset(&all);
  pthread_attr_t attributes;
  if (mapped != MAP_FAILED && ::mprotect(mapped, guard, PROT_NONE) == 0 &&
      ::pthread_attr_init(&attributes) == 0 &&
      ::pthread_sigmask(SIG_BLOCK, &all, &job.mask) == 0) {
    pthread_t thread;
    if (::pthread_attr_setstack(&attributes, static_cast<char*>(mapped) + guard, stack_bytes) == 0 &&
        ::pthread_create(&thread, &attributes, run_thread_body, &job) == 0) {
      ::pthread_join(thread, nullptr);
      std::abort();
    }
    ::pthread_sigmask(SIG_SETMASK, &job.mask, nullptr);
  }
  // No thread to be had: the body runs here after all.
  body(data);
  std::abort();
}

std::string_view fault_report() { return std::string_view(g_fault_report, g_fault_report_size); }

}  // namespace unix_host
