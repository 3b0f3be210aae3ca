#pragma once
// What the handlers and the settlement task share, built once by the
// application (and by each test that runs the handlers in process): the
// settings, the account session, the store, the worker pool, the key store,
// the channel clients, the shared AI client, the code tables, the close
// operation and the proxy ports. Everything here lives exactly as long as the
// Services object; the routes and the settlement task hold references. Each
// translation route is handed a record of the parts it uses (TextParts,
// PictureParts, ...), drawn from the members below; the notification route
// gets the notifier alone.
//
// Members are built in the order declared and destroyed in reverse. The
// destructor first waits for the workers' tasks (a translation left behind
// by its request ends at its deadline), since they use the clients and the
// store; whoever starts tasks (the server, the settlement task) must be gone
// by then.
#include <functional>
#include <memory>
#include <string>

#include "app/account/session.hpp"
#include "app/billing/backlog.hpp"
#include "app/billing/bill_service.hpp"
#include "app/billing/pass_log.hpp"
#include "app/proxy_ports/proxy_ports.hpp"
#include "app/status/status.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/trans.hpp"
#include "app/translate/trans_image.hpp"
#include "app/translate/trans_init.hpp"
#include "app/translate/trans_voice.hpp"
#include "app/web/close.hpp"
#include "config/settings.hpp"
#include "http/router.hpp"
#include "platform/notify.hpp"
#include "providers/openai/holder.hpp"
#include "providers/registry.hpp"
#include "providers/worker.hpp"
#include "store/trans_db.hpp"
#include "utils/clock.hpp"

namespace app::startup {

struct Services {
  // `clock` (which outlives the services) is where every deadline, period
  // and idle limit is read; `fallbackUrl` is the account server's address
  // until one is set; `terminate` is what the close operation calls to end
  // the process.
  Services(const utils::Clock& clock, config::Settings settings, std::unique_ptr<store::TransDB> store,
           std::string fallbackUrl, platform::Notifier& notifier, std::function<void(int)> terminate);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Registers the API routes, served by the parts below.
  void Route(http::Router& router);

  // What the status route reads: the records below, with what the owner of
  // the server and the logs knows (the start, the listening address, the
  // data folder, the server's load, the application log's recent entries).
  status::Sources StatusSources(utils::Clock::TimePoint started, std::string address, std::string dataDir,
                                std::function<http::Server::Load()> load,
                                std::shared_ptr<const logging::RecentLines> recentLines);

  const utils::Clock& clock;
  const config::Settings settings;
  account::Session session;
  const std::unique_ptr<store::TransDB> store;
  billing::Backlog backlog;
  const billing::BillService bills;  // the one way to the bill rows, for the routes and the settlement
  providers::Workers workers;
  providers::ServerKeyStore keys;
  const providers::Endpoints endpoints;
  providers::Registry channels;
  providers::openai::Holder ai;
  translate::ChannelCodes codes;
  translate::ProbeLog probes;
  billing::PassLog passes;       // recorded by the settlement task
  platform::Notifier& notifier;  // owned by the caller, which outlives the services
  // The records the translation routes are handed: references to the parts
  // above, with the deadlines of the settings.
  const translate::ChargeParts charging;
  const translate::TextParts text;
  const translate::PictureParts pictures;
  const translate::VoiceParts voice;
  const translate::InitParts init;
  web::Closer closer;
  proxy_ports::ProxyPorts proxyPorts;
};

}  // namespace app::startup
