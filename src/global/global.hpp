#pragma once
// Process-wide state, gathered in one place so that tests can reset it:
// the account server base URL, the service identity, the settings, the debug
// flag and the state of the close operation.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/server_config.hpp"
#include "config/settings.hpp"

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

// Written once at start before any route exists, only read afterwards.
const config::ServerConfig& ServerConfig();
void SetServerConfig(config::ServerConfig value);
const config::Settings& Settings();
void SetSettings(config::Settings value);
bool Debug();
void SetDebug(bool value);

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

// Back to the state of a fresh process (tests): stops and joins exit timers,
// restores the default settings, identity, base URL and terminate action.
void Reset();

}  // namespace global
