/*
 * Builds the status answer as one JSON object whose keys keep the order they are added in.
 * Describe reads the clock once and hands that instant to the helpers that report ages, so the
 * ages in one answer agree. The helpers read what the other parts last recorded and mostly write
 * null where nothing is known yet, so a missing piece does not fail the whole answer. Route moves
 * the sources into the handler, which builds a new document for each request.
 */
#include "app/status/status.hpp"

#include <algorithm>

#include "app/status/build_info.hpp"
#include "http/same_origin.hpp"
#include "platform/process_info.hpp"
#include "store/bill_log.hpp"
#include "utils/short_cause.hpp"

namespace app::status {
namespace {

using json = nlohmann::ordered_json;

// Whole seconds, rounded down and never negative: 1.9 s gives 1, and a `from` later than `to`
// gives 0.
long long SecondsBetween(utils::Clock::TimePoint from, utils::Clock::TimePoint to) {
  return std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
}

// Null when nobody is signed in. The balance and status are read without the lock, so they are
// present even while a refresh holds it.
json User(const account::Session& session, const billing::Backlog& backlog) {
  const auto user = session.User();
  if (!user) return nullptr;
  // What the user may still spend: the account server's figure less what
  // waits for settlement.
  const auto balance = user->balance.load() - backlog.Waiting(user->BillOwner());
  json out = {{"id", user->id}, {"name", nullptr}, {"balance", balance}, {"status", user->status.load()}};
  // The lock guards Name, which a refresh replaces; a refresh holds it across
  // its call to the account server, and the page does not wait for that:
  // the name is null meanwhile.
  if (user->lock.try_lock()) {
    out["name"] = user->Record().Name;
    user->lock.unlock();
  }
  return out;
}

// codeTables is true only when both tables of the pair are there, as a conversion needs both.
// Before the first probe its three fields are null, which a page can tell apart from a probe that
// found nothing.
json Channels(const Sources& s, utils::Clock::TimePoint now) {
  const auto tables = s.codes.Get();
  json out = {{"codeTables", tables && tables->codeToName && tables->nameToCode}};
  const auto probed = s.probes.Get();
  out["working"] = probed ? json(probed->working) : json(nullptr);
  out["probedAt"] = probed ? json(probed->atUnix) : json(nullptr);
  out["probedAgoSeconds"] = probed ? json(SecondsBetween(probed->at, now)) : json(nullptr);
  return out;
}

// A store that cannot be read leaves both counts null and adds storeError; the fields about the
// last pass still follow, since they come from the pass log and not from the store.
json Bills(const Sources& s, utils::Clock::TimePoint now) {
  json out = json::object();
  if (auto waiting = s.store.Sum(store::BillLogRecord().table, "length", {})) {
    out["waiting"] = waiting->rows;
    out["characters"] = waiting->sum;
  } else {
    out["waiting"] = nullptr;
    out["characters"] = nullptr;
    out["storeError"] = utils::ShortCause(waiting.error());
  }
  const auto pass = s.passes.Get();
  // Before the first pass this is 0, while lastPass and nextPassInSeconds are null.
  out["setAside"] = pass ? pass->report.setAside : 0;
  if (!pass) {
    out["lastPass"] = nullptr;
    out["nextPassInSeconds"] = nullptr;
    return out;
  }
  const auto& r = pass->report;
  out["lastPass"] = {{"outcome", billing::OutcomeName(r.outcome)},
                     {"found", r.found},
                     {"settled", r.settled},
                     {"refused", r.refused},
                     {"error", r.error},
                     {"at", pass->atUnix},
                     {"agoSeconds", SecondsBetween(pass->at, now)}};
  // A pass that is due or overdue gives 0; one 2.5 s ahead gives 2.
  out["nextPassInSeconds"] = now >= pass->next ? 0 : SecondsBetween(now, pass->next);
  return out;
}

// With no call recorded yet, reachable is null and the other keys are left out, so a reader must
// not count on them.
json AccountServer(const Sources& s, utils::Clock::TimePoint now) {
  const auto seen = s.session.Reach().Last();
  if (!seen) return {{"reachable", nullptr}};
  return {{"reachable", seen->answered},
          {"error", seen->error},
          {"at", seen->atUnix},
          {"agoSeconds", SecondsBetween(seen->at, now)}};
}

json Process(const Sources& s) {
  const auto use = platform::CurrentUse();
  return {{"pid", platform::ProcessId()},
          {"residentBytes", use.residentBytes},
          {"threads", use.threads},
          {"connections", s.load ? s.load().connections : 0}};
}

// Without a recent-lines buffer the answer is an empty array, not null, so a page can loop over it
// either way.
json Log(const Sources& s) {
  json lines = json::array();
  if (!s.recentLines) return lines;
  for (const auto& line : s.recentLines->Lines())
    lines.push_back({{"level", logging::LevelName(line.level)}, {"line", line.text}});
  return lines;
}

}  // namespace

json Describe(const Sources& s) {
  const auto now = s.clock.Now();
  json out;
  out["version"] = Version();
  out["build"] = Build();
  out["uptimeSeconds"] = SecondsBetween(s.started, now);
  out["address"] = s.address;
  out["dataDir"] = s.dataDir;
  out["user"] = User(s.session, s.backlog);
  out["channels"] = Channels(s, now);
  out["bills"] = Bills(s, now);
  out["accountServer"] = AccountServer(s, now);
  out["proxyPorts"] = s.proxyPorts.Created();
  out["process"] = Process(s);
  out["log"] = Log(s);
  return out;
}

// The callback refers to the local `sources` and moves it into the handler, so it has to run
// before Route returns, and only once. From then on the handler owns the Sources, but its
// reference members still point at parts that must outlive the route.
void Route(http::Router& router, Sources sources) {
  router.Update([&sources](http::RouteTable& table) {
    table.Handle("GET", "/api/v1/status", {http::OwnPagesOnly, [s = std::move(sources)](http::Context& ctx) {
                                             ctx.response.headers.Set("Cache-Control", "no-store");
                                             ctx.JSON(200, Describe(s));
                                           }});
  });
}

}  // namespace app::status
