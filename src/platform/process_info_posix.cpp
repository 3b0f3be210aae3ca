#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/process_info.hpp"
#include "utils/mutex.hpp"

#ifdef LNV_WITH_PROFILER
#include <gperftools/profiler.h>
#endif

namespace platform {

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

// The kernel ends each argument with a NUL, so "a\0\0b\0" gives "a", "" and "b": empty arguments
// are kept and no extra one follows the last NUL.
std::vector<std::string> CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

std::optional<std::string> SymbolName(std::uintptr_t address) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_sname) return std::nullopt;
  int status = 0;
  // Demangling fails for plain C names such as "main"; the raw symbol is then returned. The result
  // is allocated with malloc, hence `free`, which accepts null.
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : info.dli_sname;
  std::free(demangled);
  return name;
}

ProcessUse CurrentUse() {
  // "VmRSS:    15400 kB" and "Threads:  12" in /proc/self/status.
  ProcessUse use;
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    auto value = [&line](std::size_t at) { return std::strtoull(line.c_str() + at, nullptr, 10); };
    if (line.starts_with("VmRSS:")) use.residentBytes = value(6) * 1024;
    if (line.starts_with("Threads:")) use.threads = static_cast<std::uint32_t>(value(8));
  }
  return use;
}

namespace {

// utime + stime of /proc/self/task/<id>/stat, in clock ticks, plus name and state.
bool ReadTaskStat(const std::filesystem::path& dir, ThreadSample& sample, long long& ticks) {
  std::ifstream in(dir / "stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // A thread name may itself contain spaces or parentheses, so it runs from the first "(" to the
  // last ")": "7 (a) b) S" gives "a) b".
  auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  sample.name = line.substr(open + 1, close - open - 1);
  // Skips ") ", so `fields[0]` is the state, the third field of the stat line; utime and stime,
  // fields 14 and 15, are then `fields[11]` and `fields[12]`.
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  if (fields.size() < 13) return false;
  sample.state = fields[0].empty() ? '?' : fields[0][0];
  ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
  return true;
}

std::map<int, std::pair<ThreadSample, long long>> ReadTasks() {
  std::map<int, std::pair<ThreadSample, long long>> tasks;
  std::error_code ec;
  // With `ec`, failing to open the directory gives an empty map instead of an exception. A thread
  // that ends before its stat is read is left out.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    ThreadSample s;
    long long ticks = 0;
    s.id = std::atoi(entry.path().filename().c_str());
    if (ReadTaskStat(entry.path(), s, ticks)) tasks[s.id] = {s, ticks};
  }
  return tasks;
}

}  // namespace

std::vector<ThreadSample> SampleThreads(std::chrono::milliseconds window) {
  auto before = ReadTasks();
  std::this_thread::sleep_for(window);
  auto after = ReadTasks();
  const long hz = sysconf(_SC_CLK_TCK);
  std::vector<ThreadSample> out;
  for (auto& [id, now] : after) {
    auto it = before.find(id);
    long long used = now.second - (it == before.end() ? 0 : it->second.second);
    now.first.cpu = std::chrono::milliseconds(used * 1000 / (hz > 0 ? hz : 100));
    out.push_back(now.first);
  }
  return out;
}

#ifdef LNV_WITH_PROFILER
namespace {

// Profiles the process for `window` and reads the profile back.
utils::Result<std::string> Profile(std::chrono::seconds window) {
  auto file = std::filesystem::temp_directory_path() / ("lnv-cpu-" + std::to_string(::getpid()) + ".prof");
  if (!ProfilerStart(file.c_str())) return utils::Error{"could not enable CPU profiling"};
  std::this_thread::sleep_for(window);
  ProfilerStop();
  std::ifstream in(file, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return data;
}

}  // namespace
#endif

utils::Result<std::string> CpuProfile(std::chrono::seconds window) {
#ifdef LNV_WITH_PROFILER
  // One profile at a time: the profiler is process-wide. The request thread
  // that holds the lock waits out the window and then reads the file.
  static utils::Mutex running;
  if (!running.try_lock()) return utils::Error{"cpu profiling already in use"};
  auto profile = Profile(window);
  running.unlock();
  return profile;
#else
  (void)window;
  return utils::Error{"this build has no CPU profiler"};
#endif
}

}  // namespace platform
