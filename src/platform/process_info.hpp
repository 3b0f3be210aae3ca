#pragma once
// What the diagnostic routes report about the running process.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace platform {

// The operating system's number for this process.
std::uint32_t ProcessId();

// The arguments the process was started with, program name first.
std::vector<std::string> CommandLine();

// The demangled name of the function containing `address`, if known.
std::optional<std::string> SymbolName(std::uintptr_t address);

// One thread of the process and the CPU time it used during a sampling window.
struct ThreadSample {
  int id = 0;
  std::string name;
  char state = '?';
  std::chrono::milliseconds cpu{0};
};

// Samples every thread of the process over `window`.
std::vector<ThreadSample> SampleThreads(std::chrono::milliseconds window);

// What the process holds now: resident memory (Linux: the resident set;
// Windows: the working set) and its number of threads; 0 where unknown.
struct ProcessUse {
  std::uint64_t residentBytes = 0;
  std::uint32_t threads = 0;
};
ProcessUse CurrentUse();

// Records a CPU profile of the whole process for `window` and returns it in
// the pprof profile format; fails when a profile is already running or the
// build has no profiler.
utils::Result<std::string> CpuProfile(std::chrono::seconds window);

}  // namespace platform
