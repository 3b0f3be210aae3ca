#include "global/global.hpp"

#include <cstdio>
#include <condition_variable>
#include <cstdlib>

#include "global/trans_db.hpp"
#include "models/user.hpp"
#include "pkg/chatgpt/gpt.hpp"
#include "platform/notify.hpp"
#include "translator/trans_clients.hpp"
#include "utils/channel/code_tables.hpp"

namespace global {
namespace {

void TerminateProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

std::unique_ptr<chatgpt::Holder> NewAIClient() {
  static translator::ServerKeyStore store;  // stateless: nothing to reset
  return std::make_unique<chatgpt::Holder>(store);
}

struct State {
  // Replaced whole under the lock; a reader copies it under the same lock.
  std::mutex baseUrlLock;
  std::string baseUrl;
  config::ServerConfig serverConfig;
  config::Settings settings = config::LoadSettings();
  std::atomic<bool> debug{false};
  // The signed-in user, replaced whole; readers copy the reference under the
  // same short lock (never held while anything else is taken).
  std::mutex userLock;
  std::shared_ptr<models::User> user;
  std::unique_ptr<TransDB> db;
  std::mutex codesLock;  // guards `codes`, held only to copy or swap it
  std::shared_ptr<const utils::channel::CodeTables> codes;
  std::unique_ptr<translator::Registry> clients = std::make_unique<translator::Registry>();
  std::unique_ptr<chatgpt::Holder> aiClient = NewAIClient();
  std::jthread settlement;  // set once at start; Reset stops and joins it
  std::atomic<platform::Notifier*> notifier{&platform::DesktopNotifier()};
  // Detached workers running now; Reset waits on `workersDone` for zero.
  std::mutex workersLock;
  std::condition_variable workersDone;
  int workers = 0;
  ExitState exit{.terminate = TerminateProcess};
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

std::string BaseUrl() {
  auto& s = TheState();
  std::lock_guard lock(s.baseUrlLock);
  return s.baseUrl;
}

void SetBaseUrl(std::string url) {
  auto& s = TheState();
  std::lock_guard lock(s.baseUrlLock);
  s.baseUrl = std::move(url);
}

std::string ApiUrl() {
  auto url = BaseUrl();
  if (!url.empty()) return url;
  return Debug() ? Settings().AccountTestUrl : Settings().AccountUrl;
}

const config::ServerConfig& ServerConfig() { return TheState().serverConfig; }
void SetServerConfig(config::ServerConfig value) { TheState().serverConfig = std::move(value); }
const config::Settings& Settings() { return TheState().settings; }
void SetSettings(config::Settings value) { TheState().settings = std::move(value); }
bool Debug() { return TheState().debug.load(); }
void SetDebug(bool value) { TheState().debug.store(value); }
ExitState& Exit() { return TheState().exit; }
std::shared_ptr<models::User> User() {
  auto& s = TheState();
  std::lock_guard lock(s.userLock);
  return s.user;
}

void SetUser(std::shared_ptr<models::User> user) {
  auto& s = TheState();
  std::lock_guard lock(s.userLock);
  s.user.swap(user);  // the previous record is released outside the lock
}
std::shared_ptr<const utils::channel::CodeTables> ChannelCodes() {
  auto& s = TheState();
  std::lock_guard lock(s.codesLock);
  return s.codes;
}

void SetChannelCodes(std::shared_ptr<const utils::channel::CodeTables> tables) {
  auto& s = TheState();
  std::lock_guard lock(s.codesLock);
  s.codes.swap(tables);
}

WorkerScope::WorkerScope() {
  auto& s = TheState();
  std::lock_guard lock(s.workersLock);
  ++s.workers;
}

WorkerScope::~WorkerScope() {
  auto& s = TheState();
  std::lock_guard lock(s.workersLock);
  if (--s.workers == 0) s.workersDone.notify_all();
}

platform::Notifier& Notifier() { return *TheState().notifier.load(); }
void SetNotifier(platform::Notifier* notifier) { TheState().notifier.store(notifier); }

void SetSettlement(std::jthread task) { TheState().settlement = std::move(task); }

translator::Registry& Clients() { return *TheState().clients; }
chatgpt::Holder& AIClient() { return *TheState().aiClient; }

TransDB* DB() { return TheState().db.get(); }
void SetDB(std::unique_ptr<TransDB> db) { TheState().db = std::move(db); }

void Reset() {
  auto& s = TheState();
  {
    // Workers end soon after their deadline: their requests are cancelled.
    std::unique_lock lock(s.workersLock);
    s.workersDone.wait_for(lock, std::chrono::seconds(30), [&] { return s.workers == 0; });
  }
  s.settlement = std::jthread();  // requests stop and joins the running task
  std::vector<std::jthread> timers;
  {
    std::lock_guard lock(s.exit.lock);
    timers.swap(s.exit.timers);
    s.exit.exiting = false;
    s.exit.terminate = TerminateProcess;
  }
  timers.clear();  // requests stop and joins each timer, outside the exit lock
  SetBaseUrl("");
  s.serverConfig = {};
  s.settings = config::LoadSettings();
  s.debug.store(false);
  SetUser(nullptr);
  SetChannelCodes(nullptr);
  SetNotifier(&platform::DesktopNotifier());
  s.clients = std::make_unique<translator::Registry>();
  s.aiClient = NewAIClient();
  s.db.reset();
}

}  // namespace global
