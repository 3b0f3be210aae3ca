#pragma once
// Runs build/bin/lintavo_backend in a sandbox folder: HOME (and optionally
// USERPROFILE) point into it, the working directory is its "base" folder.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

class Backend {
  TempDir root_;  // first: the members below are made from it

 public:
  Backend() { std::filesystem::create_directories(root_ / "base"); }

  std::filesystem::path Home() const { return root_ / "home"; }
  std::filesystem::path Base() const { return root_ / "base"; }
  // Work directory in production mode without USERPROFILE.
  std::filesystem::path Work() const { return Home() / "lintavo"; }
  TempDir& root() { return root_; }

  std::map<std::string, std::string> env{{"HOME", (root_ / "home").string()}};

  std::unique_ptr<Process> Start(const std::vector<std::string>& args) {
    return std::make_unique<Process>(BinDir() / "lintavo_backend", args, env, Base());
  }

  // Writes the development pair below the base folder.
  void DevConfig(const std::string& defaults, const std::string& local) {
    root_.Write("base/src/config/config.default.json", defaults);
    root_.Write("base/src/config/config.local.json", local);
  }
};

// Polls until the API routes answer on 127.0.0.1:port (GET /api/hello is 200):
// the store is open and the routes are registered.
bool WaitForApi(int port, std::chrono::milliseconds limit);

// A complete default document for the development pair, listening on `port`.
std::string DevDefaults(int port, const std::string& coreExtra = "");

}  // namespace testsupport
