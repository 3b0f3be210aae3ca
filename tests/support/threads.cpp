#include "support/threads.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport {
namespace {

// The number of the system call thread `tid` is in, or -1 when it runs
// (or has ended). /proc/<pid>/task/<tid>/syscall starts with that number.
long SyscallOf(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/syscall");
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

}  // namespace

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool BlockedOnFutex(pid_t tid) { return SyscallOf(std::to_string(tid)) == SYS_futex; }

int SleepingThreads() {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const long number = SyscallOf(task.path().filename().string());
    if (number == SYS_nanosleep || number == SYS_clock_nanosleep) ++n;
  }
  return n;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
