#pragma once
// What the translation routes use. The application object owns one, and
// with it everything it refers to, until its workers have ended: a handler
// and the work it leaves behind on a worker may keep a reference to it.
#include "app/account/session.hpp"
#include "app/account/user_service.hpp"
#include "app/billing/bill_service.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/probe_log.hpp"
#include "config/settings.hpp"
#include "platform/notify.hpp"
#include "providers/openai/holder.hpp"
#include "providers/registry.hpp"
#include "providers/worker.hpp"
#include "store/trans_db.hpp"
#include "utils/clock.hpp"

namespace app::translate {

struct Translation {
  const utils::Clock& clock;          // where the deadlines are read
  const config::Settings& settings;   // the deadlines
  account::Session& session;          // the signed-in user and the account server
  store::TransDB& store;              // the bills
  billing::Backlog& backlog;          // the characters of the bills waiting for settlement
  const billing::BillService& bills;  // every write of a bill row
  providers::Registry& channels;
  providers::Workers& workers;  // channel calls run here, within the request's deadline
  ChannelCodes& codes;
  ProbeLog& probes;               // what the last initialisation found
  providers::openai::Holder& ai;  // the voice route's transcription
  platform::Notifier& notifier;   // the notification route

  account::UserService Users() const { return account::UserService(store, session.Link()); }
};

}  // namespace app::translate
