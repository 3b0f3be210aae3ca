#pragma once
// Process-wide state, gathered in one place so that tests can reset it:
// the account server base URL, the service identity, the settings, the debug
// flag, the signed-in user, the store and the state of the close operation.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/server_config.hpp"
#include "config/settings.hpp"
#include "providers/account_server.hpp"
#include "providers/endpoints.hpp"
#include "utils/mutex.hpp"

namespace models {
struct User;
}
namespace api {
struct CodeTables;
}
namespace providers {
class Registry;
namespace openai {
class Holder;
}
}  // namespace providers
namespace platform {
class Notifier;
}
namespace store {
class TransDB;
}

namespace global {

// The account server base URL, ending in "/api/v1". Request threads and the
// settlement task read it while the initialisation endpoint may replace it:
// both happen under one short lock, so a reader sees the old or the new value,
// never a mix.
std::string BaseUrl();
void SetBaseUrl(std::string url);

// BaseUrl, or when it is empty the test account server URL with the debug
// flag set and the production one otherwise.
std::string ApiUrl();

// How the pieces below the handlers reach the account server: its address
// and the signed-in user's token read on every call, the time limit and the
// key cipher key from the settings.
providers::AccountLink AccountLink();
// The providers' addresses, from the settings.
providers::Endpoints Endpoints();

// Written once at start before any route exists, only read afterwards.
// Setting the settings also builds a new key store, channel registry and
// shared AI client from them.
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
store::TransDB* DB();
void SetDB(std::unique_ptr<store::TransDB> db);

// The channel code tables, none until the first load. A load replaces the
// pair whole; a reader holds the pair it took for as long as it needs it.
std::shared_ptr<const api::CodeTables> ChannelCodes();
void SetChannelCodes(std::shared_ptr<const api::CodeTables> tables);

// The channel clients, created on first use (see providers/registry).
providers::Registry& Clients();

// The shared AI client of the voice endpoint (see providers/openai/holder),
// empty until its first use.
providers::openai::Holder& AIClient();

// Serialises the proxy start endpoint from its read of the daemon's
// services to its creation of a new one, so that requests with the same
// values at the same time get one port and the service cap holds. Held
// across the daemon calls (each bounded by its limit); nothing else is taken
// under it.
utils::Mutex& ProxyStartLock();
// The desktop notification facility; tests put a fake in its place.
platform::Notifier& Notifier();
void SetNotifier(platform::Notifier* notifier);

// The settlement task's thread (jobs::DoJobs); Reset stops and joins it.
void SetSettlement(std::jthread task);

// State of the close operation. The exit lock serialises Close; each Close
// starts one timer thread, owned here, that waits 500 ms and then takes the
// exit lock to clear the mark before it ends the process through `terminate`.
struct ExitState {
  utils::Mutex lock;
  bool exiting LNV_GUARDED_BY(lock) = false;
  std::vector<std::jthread> timers LNV_GUARDED_BY(lock);
  std::function<void(int)> terminate LNV_GUARDED_BY(lock);  // ends the process with a status
};
ExitState& Exit();

// Back to the state of a fresh process (tests): waits for running workers
// (see providers/worker),
// stops and joins the settlement task and the exit timers,
// restores the default settings, identity, base URL and terminate action,
// forgets the signed-in user, the code tables, the channel clients and the
// shared AI client, and
// closes the store.
void Reset();

}  // namespace global
