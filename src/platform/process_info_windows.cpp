// What Windows can tell the diagnostic routes about this process: its
// arguments, its memory and its threads' CPU time. Symbol names and CPU profiles need
// debugging tools the system does not ship, so those answers say so.
#include <windows.h>
// The tool-help declarations need the types of windows.h first.
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <map>
#include <thread>

#include "platform/process_info.hpp"
#include "platform/utf16_windows.hpp"

namespace platform {
namespace {

std::int64_t Ticks(const FILETIME& t) {  // 100-nanosecond units
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// Kernel plus user time of each thread of this process, in 100 ns units.
std::map<int, std::int64_t> ThreadTimes() {
  std::map<int, std::int64_t> times;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return times;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != self) continue;
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    FILETIME created, exited, kernel, user;
    if (GetThreadTimes(thread, &created, &exited, &kernel, &user))
      times[static_cast<int>(entry.th32ThreadID)] = Ticks(kernel) + Ticks(user);
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return times;
}

}  // namespace

std::uint32_t ProcessId() { return GetCurrentProcessId(); }

std::vector<std::string> CommandLine() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

std::optional<std::string> SymbolName(std::uintptr_t) { return std::nullopt; }

// Windows keeps no thread names or states the way /proc does: each thread
// is shown by its id, with '?' for its state.
std::vector<ThreadSample> SampleThreads(std::chrono::milliseconds window) {
  const auto before = ThreadTimes();
  std::this_thread::sleep_for(window);
  std::vector<ThreadSample> out;
  for (const auto& [id, ticks] : ThreadTimes()) {
    const auto it = before.find(id);
    const std::int64_t used = ticks - (it == before.end() ? 0 : it->second);
    out.push_back({.id = id, .name = std::to_string(id), .state = '?', .cpu = std::chrono::milliseconds(used / 10000)});
  }
  return out;
}

ProcessUse CurrentUse() {
  ProcessUse use;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    use.residentBytes = counters.WorkingSetSize;
  // The process's entry in a snapshot of the processes counts its threads.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return use;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) use.threads = entry.cntThreads;
  CloseHandle(snapshot);
  return use;
}

utils::Result<std::string> CpuProfile(std::chrono::seconds) {
  return utils::Error{"CPU profiles are not available on Windows", utils::ErrorKind::NotSupported};
}

}  // namespace platform
