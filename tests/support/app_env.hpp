#pragma once
// The back end's services in process for integration tests: built fresh for
// each test, pointed at a sandbox on loopback, with a real encrypted store in
// a fresh folder. Everything goes when it ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/startup/services.hpp"
#include "app/status/status.hpp"
#include "config/settings.hpp"
#include "platform/notify.hpp"
#include "providers/translator.hpp"
#include "sandbox.hpp"
#include "support/temp_dir.hpp"
#include "utils/clock.hpp"

namespace testsupport {

class AppEnv {
 public:
  // `adjust` may change the settings (time limits, passphrase, the peers'
  // addresses the sandbox filled in) before the store and the services
  // start; the sandbox keeps the default keys. The services read time on
  // `clock` when given (it outlives the environment), else on the system's.
  // With `tls` the sandbox serves its peers over TLS, and every address
  // points there (see Sandbox).
  explicit AppEnv(const std::function<void(config::Settings&)>& adjust = {}, const utils::Clock* clock = nullptr,
                  std::optional<sandbox::SandboxTls> tls = std::nullopt);
  ~AppEnv();

  sandbox::AccountServer& accounts() { return box_->Accounts(); }
  sandbox::RelayServer& relay() { return box_->Relay(); }
  sandbox::ProviderServer& providers() { return box_->Providers(); }
  sandbox::OpenAIServer& openai() { return box_->OpenAI(); }
  sandbox::ProxyDaemon& daemon() { return box_->Daemon(); }
  sandbox::ByteDanceServer& byteDance() { return box_->ByteDance(); }
  std::string AccountUrl() const { return box_->AccountUrl(); }
  sandbox::Sandbox& box() { return *box_; }
  std::string ByteDanceUrl() const { return box_->ByteDanceUrl(); }
  std::filesystem::path DataDir() const { return dir_ / "data"; }
  TempDir& dir() { return dir_; }

  app::startup::Services& services() { return *services_; }
  store::TransDB* Store() { return services_->store.get(); }
  // The bill rows, through the service the handlers use.
  const app::billing::BillService& Bills() { return services_->bills; }
  app::account::Session& session() { return services_->session; }
  const config::Settings& settings() const { return services_->settings; }
  // The client of a channel name (see providers/registry).
  providers::Translator& NewTranslators(const std::string& channel) {
    return services_->channels.NewTranslators(channel);
  }
  utils::Result<providers::ImageResult> TranslateImage(const std::string& channel,
                                                       const providers::PictureRequest& request) {
    return services_->channels.TranslateImage(channel, request);
  }

  // Loads the code tables from the account server as the initialisation
  // route does; whether it did.
  bool LoadCodes();

  // What the status route reads, as main hands it over, with the services'
  // clock started now, the given recent lines and no server load.
  app::status::Sources StatusSources(std::shared_ptr<const logging::RecentLines> recentLines = nullptr);

  // Adds a user to the sandbox and returns a token for it.
  std::string SignIn(const std::string& id, std::int64_t balance, std::int64_t status = 1);

  // Where the notification route's requests go (the desktop one until set).
  void SetNotifier(platform::Notifier* notifier);
  // What the close operation calls instead of ending the process (nothing
  // until set).
  void OnTerminate(std::function<void(int)> terminate);

 private:
  // Forwards to the notifier a test chose.
  class SwitchedNotifier : public platform::Notifier {
   public:
    utils::Status Notify(const std::string& title, const std::string& text, const std::string& icon) override;
    utils::Status Alert(const std::string& title, const std::string& text, const std::string& icon) override;
    std::atomic<platform::Notifier*> target{&platform::DesktopNotifier()};
  };

  const utils::SystemClock systemClock_{};
  TempDir dir_;
  std::unique_ptr<sandbox::Sandbox> box_;
  SwitchedNotifier notifier_;
  std::mutex terminateLock_;  // held only to copy or set `terminate_`
  std::function<void(int)> terminate_;
  std::unique_ptr<app::startup::Services> services_;
};

}  // namespace testsupport
