#pragma once
// The back end in-process for integration tests: global state reset and
// pointed at a sandbox account server on loopback, and a real encrypted store
// in a fresh folder. Everything is reset again when it ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/settings.hpp"
#include "providers/translator.hpp"
#include "sandbox.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

class AppEnv {
 public:
  // `adjust` may change the settings (time limits, passphrase) before the
  // sandbox and the store start.
  explicit AppEnv(const std::function<void(config::Settings&)>& adjust = {});
  ~AppEnv();

  sandbox::AccountServer& accounts() { return box_->accounts(); }
  sandbox::RelayServer& relay() { return box_->relay(); }
  sandbox::ProviderServer& providers() { return box_->providers(); }
  sandbox::OpenAIServer& openai() { return box_->openai(); }
  sandbox::ProxyDaemon& daemon() { return box_->daemon(); }
  sandbox::VolcServer& volc() { return box_->volc(); }
  std::string AccountUrl() const { return box_->AccountUrl(); }
  std::string VolcUrl() const { return box_->VolcUrl(); }
  std::filesystem::path DataDir() const { return dir_ / "data"; }
  TempDir& dir() { return dir_; }

  // Adds a user to the sandbox and returns a token for it.
  std::string SignIn(const std::string& id, std::int64_t balance, std::int64_t status = 1);

 private:
  TempDir dir_;
  std::unique_ptr<sandbox::Sandbox> box_;
};

// The process's client of a channel name (see providers/registry).
providers::Translator& NewTranslators(const std::string& channel);

}  // namespace testsupport
