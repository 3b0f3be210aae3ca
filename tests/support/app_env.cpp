/*
 * Builds the sandbox, the store and the services in one process and wires them together. The
 * sandbox comes first because the settings need its addresses; the caller's changes follow, then
 * the store, then the services that take over both. A failed sandbox or store start is thrown as a
 * runtime_error. Notifier and terminate hook stay replaceable later through members that the
 * services reach indirectly.
 */
#include "support/app_env.hpp"

#include <stdexcept>

#include "app/startup/init_db.hpp"
#include "app/translate/init_channel_code.hpp"

namespace testsupport {

AppEnv::AppEnv(const std::function<void(config::Settings&)>& adjust, const utils::Clock* clock,
               std::optional<sandbox::SandboxTls> tls) {
  auto settings = config::LoadSettings();
  auto started = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, 0, std::move(tls)});
  if (!started) throw std::runtime_error(started.error().message);
  box_ = std::move(started.value());
  settings.urls = {{"LNV_BAIDU_URL", box_->BaseUrl() + "/baidu"},
                   {"LNV_YOUDAO_URL", box_->BaseUrl() + "/youdao"},
                   {"LNV_DEEPL_FREE_URL", box_->BaseUrl() + "/deepl-free"},
                   {"LNV_DEEPL_PRO_URL", box_->BaseUrl() + "/deepl-pro"},
                   {"LNV_DEEPL_UPRO_URL", box_->BaseUrl() + "/deepl-upro"},
                   {"LNV_OPENAI_URL", box_->OpenAIUrl()},
                   {"LNV_VOLC_URL", box_->ByteDanceUrl()}};
  settings.proxyDaemonUrl = box_->ProxyDaemonUrl();
  // Runs after the sandbox has its keys and the addresses are filled in, so a caller can override
  // an address, but a changed signing or cipher key no longer reaches the sandbox.
  if (adjust) adjust(settings);
  std::filesystem::create_directories(DataDir());
  auto opened = app::startup::InitDB(DataDir(), settings.dbPassphrase);
  if (!opened) throw std::runtime_error(opened.error().message);
  // Copied out because the settings are moved in the same call that passes this address.
  const std::string fallback = settings.accountUrl;
  services_ =
      std::make_unique<app::startup::Services>(clock ? *clock : systemClock_, std::move(settings),
                                               std::move(opened.value()), fallback, notifier_, [this](int status) {
                                                 std::function<void(int)> terminate;
                                                 {
                                                   // The hook is copied under the lock and called after
                                                   // its release, so it may call OnTerminate itself
                                                   // without a deadlock, and a slow hook blocks nobody.
                                                   // Calling an empty function would throw, hence the
                                                   // check.
                                                   std::lock_guard hold(terminateLock_);
                                                   terminate = terminate_;
                                                 }
                                                 if (terminate) terminate(status);
                                               });
  // The fallback address comes from the settings, not from the sandbox, so the session has to be
  // pointed at the sandbox's account server explicitly.
  services_->session.SetBaseUrl(box_->AccountUrl());
}

// The services go first, while the sandbox they talk to and the notifier and lock they use still
// exist. The folder member goes last, after the store in it is closed.
AppEnv::~AppEnv() {
  services_.reset();
  box_.reset();
}

bool AppEnv::LoadCodes() {
  return app::translate::InitChannelCode(session().BaseUrl(), std::chrono::milliseconds(settings().accountTimeoutMs),
                                         services_->codes);
}

app::status::Sources AppEnv::StatusSources(std::shared_ptr<const logging::RecentLines> recentLines) {
  return services_->StatusSources(services_->clock.Now(), "127.0.0.1:7583", DataDir().string(), {},
                                  std::move(recentLines));
}

std::string AppEnv::SignIn(const std::string& id, std::int64_t balance, std::int64_t status) {
  accounts().AddUser(
      {.id = id, .name = "name-" + id, .email = id + "@example.com", .status = status, .balance = balance});
  return accounts().IssueToken(id);
}

// The pointer is not owned: it must not be null and must stay valid as long as requests can
// arrive. Each request loads it afresh, so a switch applies from the next one.
void AppEnv::SetNotifier(platform::Notifier* notifier) { notifier_.target.store(notifier); }

void AppEnv::OnTerminate(std::function<void(int)> terminate) {
  std::lock_guard hold(terminateLock_);
  terminate_ = std::move(terminate);
}

utils::Status AppEnv::SwitchedNotifier::Notify(const std::string& title, const std::string& text,
                                               const std::string& icon) {
  return target.load()->Notify(title, text, icon);
}

utils::Status AppEnv::SwitchedNotifier::Alert(const std::string& title, const std::string& text,
                                              const std::string& icon) {
  return target.load()->Alert(title, text, icon);
}

}  // namespace testsupport
