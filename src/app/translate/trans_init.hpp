#pragma once
// The endpoints that do not translate a user's text.
#include <chrono>

#include "app/account/session.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/probe_log.hpp"
#include "http/context.hpp"
#include "platform/notify.hpp"
#include "providers/registry.hpp"
#include "providers/worker.hpp"
#include "utils/clock.hpp"

namespace app::translate {

// What the initialisation uses; the application object owns each part.
struct InitParts {
  const utils::Clock& clock;                 // the probes' deadlines, the time of the run
  std::chrono::milliseconds accountTimeout;  // the code tables' load
  std::chrono::milliseconds probeDeadline;   // one channel probe
  account::Session& session;                 // takes the client's base URL
  providers::Registry& channels;             // the probed channels
  providers::Workers& workers;               // the probes' calls and the keys' refresh run here
  ChannelCodes& codes;                       // loaded from the account server
  ProbeLog& probes;                          // what this run found, for the status page
};

// POST /api/v1/trans/init: takes the client's account server base URL,
// loads the code tables, probes four channels at once (each within the probe
// deadline), answers the available ones and refreshes their keys in the
// background.
void InitTrans(const InitParts& t, http::Context& ctx);

// POST /api/v1/trans/ai: validates an AI completion request; an empty 200.
void AICompletion(http::Context& ctx);

// POST /api/v1/trans/notify: shows a desktop notification ("notify") or an
// alert with the notification sound (any other type).
void LnvNotify(platform::Notifier& notifier, http::Context& ctx);

}  // namespace app::translate
