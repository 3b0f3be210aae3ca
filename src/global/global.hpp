#pragma once
// Process-wide state, gathered in one place so that tests can reset it:
// the account server base URL, the service identity, the settings, the debug
// flag, the signed-in user, the store and the state of the close operation.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/server_config.hpp"
#include "config/settings.hpp"

namespace models {
struct User;
}
namespace utils::channel {
struct CodeTables;
}
namespace translator {
struct Registry;
}
namespace platform {
class Notifier;
}
namespace chatgpt {
class Holder;
}

namespace global {

class TransDB;

// The account server base URL, ending in "/api/v1". Request threads and the
// settlement task read it while the initialisation endpoint may replace it:
// both happen under one short lock, so a reader sees the old or the new value,
// never a mix.
std::string BaseUrl();
void SetBaseUrl(std::string url);

// BaseUrl, or when it is empty the test account server URL with the debug
// flag set and the production one otherwise.
std::string ApiUrl();

// Written once at start before any route exists, only read afterwards.
const config::ServerConfig& ServerConfig();
void SetServerConfig(config::ServerConfig value);
const config::Settings& Settings();
void SetSettings(config::Settings value);
bool Debug();
void SetDebug(bool value);

// The signed-in user, none before the first authenticated request. The
// record is replaced whole (a shared reference exchanged under a lock) only by
// the token gate; its Token never changes once published, so a reader always
// sees one complete record. Balance and Status change in place under the
// record's SyncUserLock.
std::shared_ptr<models::User> User();
void SetUser(std::shared_ptr<models::User> user);

// The open store, set once by InitDB before any route exists.
TransDB* DB();
void SetDB(std::unique_ptr<TransDB> db);

// The channel code tables, none until the first load. A load replaces the
// pair whole; a reader holds the pair it took for as long as it needs it.
std::shared_ptr<const utils::channel::CodeTables> ChannelCodes();
void SetChannelCodes(std::shared_ptr<const utils::channel::CodeTables> tables);

// The channel clients, created on first use (see translator/trans_clients).
translator::Registry& Clients();

// The shared AI client of the voice endpoint (see pkg/chatgpt), empty until
// its first use.
chatgpt::Holder& AIClient();

// Held by every detached worker thread for its whole run (translation
// workers outlive their waiting request when a deadline passes). Reset waits
// until none is running before it replaces the state they use.
class WorkerScope {
 public:
  WorkerScope();
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
};

// The desktop notification facility; tests put a fake in its place.
platform::Notifier& Notifier();
void SetNotifier(platform::Notifier* notifier);

// The settlement task's thread (jobs::DoJobs); Reset stops and joins it.
void SetSettlement(std::jthread task);

// State of the close operation. The exit lock serialises Close; each Close
// starts one timer thread, owned here, that waits 500 ms and then takes the
// exit lock to clear the mark before it ends the process through `terminate`.
struct ExitState {
  std::mutex lock;
  bool exiting = false;
  std::vector<std::jthread> timers;
  std::function<void(int)> terminate;  // ends the process with a status
};
ExitState& Exit();

// Back to the state of a fresh process (tests): waits for running workers,
// stops and joins the settlement task and the exit timers,
// restores the default settings, identity, base URL and terminate action,
// forgets the signed-in user, the code tables, the channel clients and the
// shared AI client, and
// closes the store.
void Reset();

}  // namespace global
