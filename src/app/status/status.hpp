#pragma once
// GET /api/v1/status: what the console page shows, read from what the
// running parts already keep; no call to the account server, no probe, no
// write. It answers only requests from this service's own pages (see
// http::FromOwnPages; others get 403), never with a token, a key, a
// passphrase, a bill's text or a peer's answer or address (errors are
// utils::ShortCause texts), and with "Cache-Control: no-store".
#include <functional>
#include <memory>
#include <string>

#include "app/account/session.hpp"
#include "app/billing/backlog.hpp"
#include "app/billing/pass_log.hpp"
#include "app/proxy_ports/proxy_ports.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/probe_log.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "logging/recent_lines.hpp"
#include "store/trans_db.hpp"
#include "utils/clock.hpp"

namespace app::status {

// Where the answer's parts come from; everything referred to outlives the
// route.
struct Sources {
  const utils::Clock& clock;
  utils::Clock::TimePoint started;  // when the process started, on `clock`
  std::string address;              // where the server listens, "127.0.0.1:7583"
  std::string dataDir;              // the store's folder
  const account::Session& session;
  const translate::ChannelCodes& codes;
  const translate::ProbeLog& probes;
  store::TransDB& store;
  const billing::Backlog& backlog;  // what waits for settlement, per user
  const billing::PassLog& passes;
  const proxy_ports::ProxyPorts& proxyPorts;
  std::function<http::Server::Load()> load;                 // the server's connections
  std::shared_ptr<const logging::RecentLines> recentLines;  // the application log's; may be none
};

// The answer's document (the route's 200 body).
nlohmann::ordered_json Describe(const Sources& sources);

// Registers GET /api/v1/status on the router's table.
void Route(http::Router& router, Sources sources);

}  // namespace app::status
