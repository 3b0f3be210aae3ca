#include "global/global.hpp"

#include <cstdio>
#include <cstdlib>

#include "api/code_tables.hpp"
#include "models/user.hpp"
#include "platform/notify.hpp"
#include "providers/openai/holder.hpp"
#include "providers/registry.hpp"
#include "providers/translator.hpp"
#include "providers/worker.hpp"
#include "store/trans_db.hpp"

namespace global {
namespace {

void TerminateProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

struct State {
  // Replaced whole under the lock; a reader copies it under the same lock.
  utils::Mutex baseUrlLock;
  std::string baseUrl LNV_GUARDED_BY(baseUrlLock);
  config::ServerConfig serverConfig;
  config::Settings settings = config::LoadSettings();
  std::atomic<bool> debug{false};
  // The signed-in user, replaced whole; readers copy the reference under the
  // same short lock (never held while anything else is taken).
  utils::Mutex userLock;
  std::shared_ptr<models::User> user LNV_GUARDED_BY(userLock);
  std::unique_ptr<store::TransDB> db;
  utils::Mutex codesLock;  // held only to copy or swap `codes`
  std::shared_ptr<const api::CodeTables> codes LNV_GUARDED_BY(codesLock);
  // Built from the settings (see Build); the registry and the AI client use
  // the key store, so it is built first and destroyed last.
  std::unique_ptr<providers::ServerKeyStore> keys;
  std::unique_ptr<providers::Registry> clients;
  std::unique_ptr<providers::openai::Holder> aiClient;
  std::jthread settlement;  // set once at start; Reset stops and joins it
  std::atomic<platform::Notifier*> notifier{&platform::DesktopNotifier()};
  ExitState exit{.terminate = TerminateProcess};
  utils::Mutex proxyStart;  // see ProxyStartLock
};

State& TheState();

providers::AccountLink LinkFrom(const config::Settings& settings) {
  return {.baseUrl = [] { return ApiUrl(); },
          .token =
              [] {
                auto user = User();
                return user ? user->Token : std::string();
              },
          .timeout = std::chrono::milliseconds(settings.AccountTimeoutMs),
          .keyCipherKey = settings.KeyCipherKey};
}

providers::Endpoints EndpointsFrom(const config::Settings& s) {
  return {.baidu = s.BaiduUrl,
          .youdao = s.YoudaoUrl,
          .deeplFree = s.DeeplFreeUrl,
          .deeplPro = s.DeeplProUrl,
          .deeplUpro = s.DeeplUproUrl,
          .openai = s.OpenaiUrl,
          .volc = s.VolcUrl};
}

// The key store, the channel registry and the AI client, from the settings
// (not through Settings(): it runs while the state is being created).
void Build(State& s) {
  providers::SetWorkerIdleLimit(s.settings.WorkerIdleLimit);
  s.aiClient.reset();
  s.clients.reset();
  s.keys = std::make_unique<providers::ServerKeyStore>(LinkFrom(s.settings));
  s.clients = std::make_unique<providers::Registry>(*s.keys, EndpointsFrom(s.settings));
  s.aiClient = std::make_unique<providers::openai::Holder>(*s.keys, s.settings.OpenaiUrl);
}

State& TheState() {
  static State state;
  static const bool built = (Build(state), true);
  (void)built;
  return state;
}

}  // namespace

std::string BaseUrl() {
  auto& s = TheState();
  utils::Lock lock(s.baseUrlLock);
  return s.baseUrl;
}

void SetBaseUrl(std::string url) {
  auto& s = TheState();
  utils::Lock lock(s.baseUrlLock);
  s.baseUrl = std::move(url);
}

std::string ApiUrl() {
  auto url = BaseUrl();
  if (!url.empty()) return url;
  return Debug() ? Settings().AccountTestUrl : Settings().AccountUrl;
}

providers::AccountLink AccountLink() { return LinkFrom(Settings()); }
providers::Endpoints Endpoints() { return EndpointsFrom(Settings()); }

const config::ServerConfig& ServerConfig() { return TheState().serverConfig; }
void SetServerConfig(config::ServerConfig value) { TheState().serverConfig = std::move(value); }
const config::Settings& Settings() { return TheState().settings; }
void SetSettings(config::Settings value) {
  auto& s = TheState();
  // The clients are replaced: no worker may still be using them.
  (void)providers::WaitForWorkers(std::chrono::seconds(30));
  s.settings = std::move(value);
  Build(s);
}
bool Debug() { return TheState().debug.load(); }
void SetDebug(bool value) { TheState().debug.store(value); }
ExitState& Exit() { return TheState().exit; }
std::shared_ptr<models::User> User() {
  auto& s = TheState();
  utils::Lock lock(s.userLock);
  return s.user;
}

void SetUser(std::shared_ptr<models::User> user) {
  auto& s = TheState();
  utils::Lock lock(s.userLock);
  s.user.swap(user);  // the previous record is released outside the lock
}
std::shared_ptr<const api::CodeTables> ChannelCodes() {
  auto& s = TheState();
  utils::Lock lock(s.codesLock);
  return s.codes;
}

void SetChannelCodes(std::shared_ptr<const api::CodeTables> tables) {
  auto& s = TheState();
  utils::Lock lock(s.codesLock);
  s.codes.swap(tables);
}

utils::Mutex& ProxyStartLock() { return TheState().proxyStart; }

platform::Notifier& Notifier() { return *TheState().notifier.load(); }
void SetNotifier(platform::Notifier* notifier) { TheState().notifier.store(notifier); }

void SetSettlement(std::jthread task) { TheState().settlement = std::move(task); }

providers::Registry& Clients() { return *TheState().clients; }
providers::openai::Holder& AIClient() { return *TheState().aiClient; }

store::TransDB* DB() { return TheState().db.get(); }
void SetDB(std::unique_ptr<store::TransDB> db) { TheState().db = std::move(db); }

void Reset() {
  auto& s = TheState();
  // Workers end soon after their deadline: their requests are cancelled.
  (void)providers::WaitForWorkers(std::chrono::seconds(30));
  s.settlement = std::jthread();  // requests stop and joins the running task
  std::vector<std::jthread> timers;
  {
    utils::Lock lock(s.exit.lock);
    timers.swap(s.exit.timers);
    s.exit.exiting = false;
    s.exit.terminate = TerminateProcess;
  }
  timers.clear();  // requests stop and joins each timer, outside the exit lock
  SetBaseUrl("");
  s.serverConfig = {};
  s.settings = config::LoadSettings();
  Build(s);
  s.debug.store(false);
  SetUser(nullptr);
  SetChannelCodes(nullptr);
  SetNotifier(&platform::DesktopNotifier());
  s.db.reset();
}

}  // namespace global
