#pragma once
// Spawns a program of the build with its own environment and working
// directory, its output captured to files, and waits for it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class Process {
 public:
  // `env` replaces the environment entirely (plus PATH).
  Process(const std::filesystem::path& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const std::filesystem::path& cwd);
  // Kills the process if it still runs; fails the running test if the
  // process wrote a sanitizer report.
  ~Process();

  // Exit status (0..255), or nullopt if it is still running after `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // 128 + signal number when the process ended by a signal.
  void Signal(int sig);
  std::string Stdout() const;
  std::string Stderr() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// The directory of the programs of this build (build/bin).
std::filesystem::path BinDir();

// Polls until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds limit);

}  // namespace testsupport
