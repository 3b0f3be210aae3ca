#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/account/user_service.hpp"
#include "app/billing/bill_service.hpp"
#include "app/billing/sync_bills.hpp"
#include "app/translate/trans.hpp"
#include "logging/logger.hpp"
#include "logging/rotating_file.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"
#include "support/cutting_proxy.hpp"
#include "support/manual_clock.hpp"
#include "support/test_server.hpp"
#include "utils/json.hpp"

using namespace testsupport;
namespace db = store;
using namespace std::chrono_literals;

namespace {

class Settlement : public testing::Test {
 protected:
  Settlement() { Restart(); }
  // A fresh back end and settlement, with settings `adjust` changed.
  void Restart(const std::function<void(config::Settings&)>& adjust = {}) {
    settlement_.reset();
    env_.reset();
    env_ = std::make_unique<AppEnv>(adjust);
    settlement_ =
        std::make_unique<app::billing::BillSettlement>(*env_->Store(), env_->services().bills, env_->session());
  }
  void SignIn(std::int64_t balance) {
    env_->session().SetUser(
        app::account::UserService(*env_->Store(), env_->session().Link()).SyncUserInfo(env_->SignIn("u-1", balance)));
  }
  void AddBills(int n, const std::string& userId = "u-1", std::int64_t length = 10) {
    for (int i = 0; i < n; ++i) {
      store::BillLog bill;
      bill.UserID = userId;
      bill.Status = "success";
      bill.Length = length;
      bill.Origin = "row " + std::to_string(i);
      ASSERT_TRUE(env_->Bills().Save(bill).ok());
    }
  }
  std::size_t Stored() {
    auto rows = env_->Store()->Find(store::BillLogRecord(), {});
    return rows ? rows->size() : 0;
  }

  std::unique_ptr<AppEnv> env_;
  std::unique_ptr<app::billing::BillSettlement> settlement_;
};

}  // namespace

TEST_F(Settlement, Paging) {
  struct Case {
    std::int64_t page, size, offset, limit;
  };
  const Case cases[] = {{0, 0, 0, 20}, {3, 60, 100, 50}, {-1, 100, 0, 50}, {2, 10, 10, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(app::billing::Paginate(c.page, c.size), std::make_pair(c.offset, c.limit)) << c.page << "/" << c.size;
  AddBills(25);
  auto page = env_->Bills().GetBillList({.status = "success", .userId = "u-1", .page = 2, .pageSize = 10});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 10u);
  EXPECT_EQ(page->front().ID, 11);
  EXPECT_EQ(env_->Bills().GetBillList({.userId = "other"})->size(), 0u);
}

// One pass settles the whole backlog, read a few hundred rows at a time and
// sent in POSTs of at most 1 MiB.
TEST_F(Settlement, APassDrainsTheWholeBacklog) {
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Calls("/trans/bill"), 0) << "no signed-in user: nothing is sent";
  SignIn(50'000);
  AddBills(1200, "u-1");
  AddBills(20, "u-2");
  const auto report = settlement_->SyncBills();
  EXPECT_EQ(report.found, 1200u);
  EXPECT_EQ(report.settled, 1200u);
  EXPECT_EQ(Stored(), 20u) << "another user's rows wait";
  EXPECT_EQ(env_->accounts().Bills().size(), 1200u);
  EXPECT_EQ(env_->session().User()->balance.load(), 50'000 - 12'000) << "the server's balance replaces the local one";
  EXPECT_EQ(env_->services().backlog.Waiting("u-1"), 0);
  const int posts = env_->accounts().Calls("/trans/bill");
  EXPECT_GE(posts, 3) << "a POST per read at least";
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Calls("/trans/bill"), posts) << "nothing left: nothing sent";
  const auto row = env_->accounts().Bills().front();
  EXPECT_EQ(row["userId"], "u-1");
  EXPECT_EQ(row["trans_from"], "");
  EXPECT_TRUE(row["deleted_at"].is_object());
}

// The busy check counts every unsettled successful row of the user, not a
// page of them, and reads nothing from the store.
TEST_F(Settlement, BusyCheckCountsEveryWaitingRow) {
  const auto busy = [&](const char* user) { return app::translate::IsBillsDelayed(env_->services().backlog, user); };
  AddBills(20, "u-1", 4800);
  store::BillLog failed;
  failed.UserID = "u-1";
  failed.Status = "failed";
  failed.Length = 50'000;
  ASSERT_TRUE(env_->Bills().Save(failed).ok());
  EXPECT_FALSE(busy("u-1")) << "96 000 (failed rows charge nothing)";
  AddBills(1, "u-1", 4800);
  EXPECT_TRUE(busy("u-1")) << "100 800 over 21 rows";
  EXPECT_FALSE(busy("u-2"));
  ASSERT_TRUE(env_->Store()->Query("UPDATE bill_logs SET length = 'unreadable'", {}));
  EXPECT_TRUE(busy("u-1")) << "the store is not read";
}

// What waits follows every insert, update and delete through the bill
// service: it stays what a start reads from the store.
TEST_F(Settlement, WaitingChargesFollowTheStore) {
  auto& backlog = env_->services().backlog;
  const auto matches = [&](const char* step) {
    auto stored = env_->Bills().ReadWaiting();
    ASSERT_TRUE(stored) << step;
    for (const char* user : {"u-1", "u-2"}) {
      const auto found = stored->find(user);
      EXPECT_EQ(backlog.Waiting(user), found == stored->end() ? 0 : found->second) << step << " " << user;
    }
  };
  AddBills(5, "u-1", 7);
  AddBills(2, "u-2", 100);
  matches("inserts");
  EXPECT_EQ(backlog.Waiting("u-1"), 35);
  auto rows = env_->Store()->Find(store::BillLogRecord(), {{"user_id", std::string("u-1")}});
  ASSERT_TRUE(rows && rows->size() == 5u);
  auto changed = rows->front();
  changed.Status = "failed";
  ASSERT_TRUE(env_->Bills().Save(changed).ok());
  changed = (*rows)[1];
  changed.UserID = "u-2";
  ASSERT_TRUE(env_->Bills().Save(changed).ok());
  matches("updates");
  EXPECT_EQ(backlog.Waiting("u-1"), 21);
  ASSERT_TRUE(env_->Bills().BatchDeleteBill({(*rows)[2], (*rows)[3]}).ok());
  matches("a delete");
  EXPECT_EQ(backlog.Waiting("u-1"), 7);
}

// Ids are never handed out twice, even once the table is empty: the
// account server can tell a row sent again from a new one.
TEST_F(Settlement, RowIdsAreNeverUsedAgain) {
  std::int64_t highest = 0;
  for (int round = 0; round < 3; ++round) {
    AddBills(3, "u-1");
    auto rows = env_->Store()->Find(store::BillLogRecord(), {});
    ASSERT_TRUE(rows && rows->size() == 3u) << round;
    EXPECT_GT(rows->front().ID, highest) << round;
    highest = rows->back().ID;
    ASSERT_TRUE(env_->Bills().BatchDeleteBill(*rows).ok());
    EXPECT_EQ(Stored(), 0u) << round;
  }
  auto hidden = env_->Store()->Query("SELECT id, origin, result FROM bill_logs", {});
  ASSERT_TRUE(hidden);
  ASSERT_EQ(hidden->size(), 1u) << "one hidden row keeps the highest id";
  EXPECT_EQ(std::get<std::int64_t>(hidden->front()[0]), highest);
  EXPECT_EQ(std::get<std::string>(hidden->front()[1]), "") << "its texts are gone";
  EXPECT_EQ(std::get<std::string>(hidden->front()[2]), "");
  EXPECT_EQ(env_->services().backlog.Waiting("u-1"), 0);
  EXPECT_EQ(env_->Bills().ReadWaiting()->size(), 0u);
}

TEST_F(Settlement, RowsGoOutOnlyWithTheirOwnUsersToken) {
  AddBills(3, "u-1");
  AddBills(2, "u-2");
  SignIn(5000);  // u-1
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Bills().size(), 3u);
  EXPECT_EQ(Stored(), 2u) << "the other account's rows wait for it";
  env_->session().SetUser(
      app::account::UserService(*env_->Store(), env_->session().Link()).SyncUserInfo(env_->SignIn("u-2", 700)));
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u);
  EXPECT_EQ(env_->session().User()->balance.load(), 700 - 20);
  EXPECT_EQ(env_->accounts().ForeignBillRows(), 0) << "no row was charged to another account";
}

// The server applied the rows, the local delete failed: the rows are never
// sent again; later passes delete them.
TEST_F(Settlement, AcceptedRowsWhoseDeleteFailedAreNotSentAgain) {
  auto refuseDeletes = [this](bool on) {
    ASSERT_TRUE(env_->Store()
                    ->Transaction([on](db::Connection& conn) -> utils::Status {
                      auto done = conn.Exec(on ? "CREATE TRIGGER refuse_delete BEFORE DELETE ON bill_logs "
                                                 "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"
                                               : "DROP TRIGGER refuse_delete",
                                            {});
                      if (!done) return done.error();
                      return {};
                    })
                    .ok());
  };
  SignIn(5000);
  AddBills(3);
  refuseDeletes(true);
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Bills().size(), 3u);
  EXPECT_EQ(Stored(), 3u) << "the delete failed";
  EXPECT_EQ(env_->session().User()->balance.load(), 4970);
  AddBills(2);
  settlement_->SyncBills();  // the retried delete fails again; only the new rows go out
  EXPECT_EQ(env_->accounts().Bills().size(), 5u);
  refuseDeletes(false);
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u);
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Calls("/trans/bill"), 2) << "nothing was sent twice";
  EXPECT_EQ(env_->accounts().Bills().size(), 5u);
  EXPECT_EQ(env_->session().User()->balance.load(), 4950);
}

TEST_F(Settlement, BodiesStayWithinOneMebibyte) {
  SignIn(10'000'000);
  std::string han;
  for (int i = 0; i < 500'000; ++i) han += "汉";  // 1.5 MB of three-byte characters
  for (int i = 0; i < 2; ++i) {
    store::BillLog big;
    big.UserID = "u-1";
    big.Status = "failed";
    big.Length = 500'000;
    big.Origin = han;
    big.Result = std::string(700'000, '"');  // two bytes each once escaped
    ASSERT_TRUE(env_->Bills().Save(big).ok());
  }
  AddBills(3);
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u) << "every POST within the server's 1 MiB limit";
  EXPECT_EQ(env_->accounts().Calls("/trans/bill"), 3) << "each large row alone, the small ones together";
  const auto rows = env_->accounts().Bills();
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["id"], i + 1) << "oldest first";
  const auto origin = rows[0]["origin"].get<std::string>();
  EXPECT_GT(origin.size(), 100'000u);
  EXPECT_LT(origin.size(), han.size());
  EXPECT_EQ(han.compare(0, origin.size(), origin), 0) << "a prefix, cut between characters";
  EXPECT_EQ(origin.size() % 3, 0u);
  EXPECT_EQ(rows[0]["length"], 500'000) << "the charge is carried whole";
  EXPECT_EQ(env_->session().User()->balance.load(), 10'000'000 - 30) << "failed rows are not charged";
}

TEST_F(Settlement, RowsAreCutToFitTheBody) {
  const std::size_t budget = app::billing::kMaxBillBody - std::string_view(R"({"logs":[]})").size();
  auto size = [](const store::BillLog& row) {
    return utils::MarshalJson(utils::ToJson(store::BillLogRecord(), row)).size();
  };
  store::BillLog base;
  base.UserID = "u-1";
  base.Status = "success";
  base.Length = 7;
  store::BillLog exact = base;
  exact.Origin = std::string(budget - size(base), 'a');
  ASSERT_EQ(size(exact), budget);
  struct Case {
    const char* name;
    store::BillLog row;
    bool cut;
  };
  auto with = [&](auto change) {
    store::BillLog row = base;
    change(row);
    return row;
  };
  const Case cases[] = {
      {"exactly the budget", exact, false},
      {"one byte more", with([&](auto& r) { r.Origin = exact.Origin + "a"; }), true},
      {"a long origin of Han characters", with([](auto& r) {
         for (int i = 0; i < 400'000; ++i) r.Origin += "汉";
       }),
       true},
      {"control characters (six bytes each escaped)", with([](auto& r) { r.Result = std::string(300'000, '\x01'); }),
       true},
      {"both texts long",
       with([](auto& r) { r.Origin = std::string(900'000, 'o'), r.Result = std::string(900'000, '<'); }), true},
      {"a long app name as well",
       with([](auto& r) { r.App = std::string(2'000'000, 'p'), r.Origin = std::string(500'000, 'o'); }), false},
  };
  for (auto c : cases) {
    const auto before = c.row;
    app::billing::CutToFit(c.row, budget);
    EXPECT_LE(size(c.row), budget) << c.name;
    EXPECT_EQ(c.row.Origin != before.Origin || c.row.Result != before.Result, c.cut) << c.name;
    EXPECT_EQ(c.row.Length, 7) << c.name;
    EXPECT_EQ(before.Origin.compare(0, c.row.Origin.size(), c.row.Origin), 0) << c.name << ": a prefix";
  }
}

TEST_F(Settlement, ARefusedRowIsSetAsideAndTheRestGoOut) {
  SignIn(5000);
  AddBills(1);
  store::BillLog wide;
  wide.UserID = "u-1";
  wide.Status = "success";
  wide.Length = 10;
  wide.Origin = std::string(200'000, 'w');
  ASSERT_TRUE(env_->Bills().Save(wide).ok());
  AddBills(2);
  env_->accounts().SetBillBodyLimit(64 * 1024);  // a front that refuses the wide row, even alone

  settlement_->SyncBills();  // all four in one POST: refused
  EXPECT_EQ(env_->accounts().Bills().size(), 0u);
  settlement_->SyncBills();  // one per POST: three go out
  EXPECT_EQ(env_->accounts().Bills().size(), 3u);
  EXPECT_EQ(Stored(), 1u);
  settlement_->SyncBills();
  settlement_->SyncBills();  // the third refusal on its own: set aside
  const int calls = env_->accounts().Calls("/trans/bill");
  EXPECT_EQ(calls, 1 + 4 + 1 + 1);
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Calls("/trans/bill"), calls) << "a row set aside is not sent again";
  AddBills(1);
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Bills().size(), 4u) << "rows behind it still go out";
  EXPECT_EQ(Stored(), 1u) << "the refused row is kept in the store";
}

TEST_F(Settlement, FailuresKeepRowsAndBalance) {
  SignIn(5000);
  AddBills(3);
  struct Case {
    const char* name;
    sandbox::Fault fault;
  };
  const Case cases[] = {{"500", {.status = 500}},
                        {"garbage", {.garbage = true}},
                        {"500 after a long wait", {.status = 500, .delay = 1000ms}}};
  for (const auto& c : cases) {
    env_->accounts().SetFault("/trans/bill", c.fault);
    settlement_->SyncBills();
    EXPECT_EQ(Stored(), 3u) << c.name;
    EXPECT_EQ(env_->session().User()->balance.load(), 5000) << c.name << ": the server's, which charged nothing";
  }
  env_->accounts().ClearFaults();
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u) << "sent again once the server recovers";
  EXPECT_EQ(env_->accounts().Bills().size(), 3u) << "each row received once";
}

// A server that applies the bills but answers after the account-server call
// limit is waited for: giving up would send the same rows again.
TEST_F(Settlement, ASlowAnswerIsWaitedForAndTheRowsGoOutOnce) {
  Restart([](config::Settings& s) { s.accountTimeoutMs = 300; });
  SignIn(5000);
  AddBills(3);
  env_->accounts().SetFault("/trans/bill", {.delay = 1500ms, .times = 1});
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u);
  EXPECT_EQ(env_->session().User()->balance.load(), 4970);
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Bills().size(), 3u) << "each row received once";
}

TEST_F(Settlement, ReplyWithoutBalanceGivesZero) {
  SignIn(5000);
  AddBills(1);
  http::Router router;
  http::RouteTable table;
  table.Handle("POST", "/api/v1/trans/bill", {[](http::Context& ctx) {
                 ctx.JSON(200, {{"msg", "ok"}, {"status", 1}});
               }});
  router.Publish(std::move(table));
  TestServer stub(router);
  env_->session().SetBaseUrl(stub.Url("/api/v1"));
  settlement_->SyncBills();
  EXPECT_EQ(env_->session().User()->balance.load(), 0);
  EXPECT_EQ(Stored(), 0u);
}

TEST_F(Settlement, TheTaskRunsEveryPeriodAndStops) {
  testsupport::ManualClock clock;
  SignIn(5000);
  AddBills(2);
  auto task =
      app::billing::DoJobs(app::billing::BillSettlement(*env_->Store(), env_->services().bills, env_->session()), clock,
                           10s, env_->services().passes);
  // The task's clock decides when a pass runs: each turn moves it a period
  // on, which starts a pass whenever the task is waiting for one.
  for (int i = 0; i < 250 && Stored() > 0; ++i, std::this_thread::sleep_for(20ms)) clock.Advance(10s);
  EXPECT_EQ(Stored(), 0u);
  // A pass waiting on a server that does not answer ends with the task.
  env_->accounts().SetFault("/trans/bill", {.delay = 60s});
  const int before = env_->accounts().Calls("/trans/bill");
  AddBills(1);
  for (int i = 0; i < 250 && env_->accounts().Calls("/trans/bill") == before; ++i, std::this_thread::sleep_for(20ms))
    clock.Advance(10s);
  ASSERT_GT(env_->accounts().Calls("/trans/bill"), before);
  const auto start = std::chrono::steady_clock::now();
  task = std::jthread();  // stops and joins the task
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// An answer lost at any point of the POST: the next pass reads the user's
// balance and sends the rows again only if the server did not apply them,
// so each row is charged once.
TEST_F(Settlement, ALostAnswerChargesEachRowOnce) {
  struct Case {
    const char* name;
    Cut cut;
    bool applied;  // whether the server saw the POST
  };
  const Case cases[] = {{"connection closed before the request went on", Cut::BeforeForwarding, false},
                        {"answer dropped after the server applied it", Cut::AnswerDropped, true},
                        {"only the answer's head came back", Cut::HeadOnly, true},
                        {"the answer cut in its body", Cut::HalfBody, true},
                        {"an answer that hangs, then the connection closes", Cut::Hung, true}};
  for (const auto& c : cases) {
    Restart();
    SignIn(5000);
    AddBills(4, "u-1", 10);
    const int upstream = std::stoi(env_->AccountUrl().substr(env_->AccountUrl().rfind(':') + 1));
    CuttingProxy proxy(upstream, "POST /api/v1/trans/bill", {c.cut}, 500);
    env_->session().SetBaseUrl("http://127.0.0.1:" + std::to_string(proxy.Port()) + "/api/v1");
    const auto lost = settlement_->SyncBills();
    EXPECT_EQ(lost.outcome, app::billing::PassOutcome::Failed) << c.name;
    EXPECT_EQ(proxy.CutsDone(), 1) << c.name;
    EXPECT_EQ(env_->accounts().Bills().size(), c.applied ? 4u : 0u) << c.name;
    EXPECT_EQ(Stored(), 4u) << c.name << ": the rows wait until the server's side is known";
    AddBills(2, "u-1", 100);  // rows stored meanwhile go out as usual
    const auto next = settlement_->SyncBills();
    EXPECT_EQ(next.outcome, app::billing::PassOutcome::Settled) << c.name;
    settlement_->SyncBills();
    EXPECT_EQ(Stored(), 0u) << c.name;
    std::map<std::int64_t, int> charges;
    for (const auto& row : env_->accounts().Bills()) ++charges[row["id"].get<std::int64_t>()];
    EXPECT_EQ(charges.size(), 6u) << c.name;
    for (const auto& [id, times] : charges) EXPECT_EQ(times, 1) << c.name << ": row " << id;
    EXPECT_EQ(env_->accounts().User("u-1")->balance, 5000 - 240) << c.name;
    EXPECT_EQ(env_->session().User()->balance.load(), 5000 - 240) << c.name;
    EXPECT_EQ(env_->services().backlog.Waiting("u-1"), 0) << c.name;
  }
}

// A 200 whose body is cut is a failure to read the answer; a POST without
// any answer is a failure of the request.
TEST_F(Settlement, ALostAnswerIsLoggedAsWhatFailed) {
  struct Case {
    const char* name;
    Cut cut;
    std::string logged, notLogged;
  };
  const Case cases[] = {
      {"the answer cut in its body", Cut::HalfBody, "请求信息失败： POST ", "请求用户信息失败："},
      {"the connection closed before the request went on", Cut::BeforeForwarding, "请求用户信息失败： POST ",
       "请求信息失败："},
  };
  for (const auto& c : cases) {
    Restart();
    SignIn(5000);
    AddBills(1);
    const int upstream = std::stoi(env_->AccountUrl().substr(env_->AccountUrl().rfind(':') + 1));
    CuttingProxy proxy(upstream, "POST /api/v1/trans/bill", {c.cut});
    env_->session().SetBaseUrl("http://127.0.0.1:" + std::to_string(proxy.Port()) + "/api/v1");
    const auto path = env_->dir() / "app.log";
    logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                     std::make_shared<logging::Logger>(logging::LoggerOptions{
                         .file = std::make_unique<logging::RotatingFile>(path, 1 << 20, std::chrono::hours(24)),
                         .toStderr = false}));
    const auto pass = settlement_->SyncBills();
    logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                     std::make_shared<logging::Logger>(logging::LoggerOptions{}));
    EXPECT_EQ(pass.outcome, app::billing::PassOutcome::Failed) << c.name;
    const auto log = ReadFile(path);
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(log.find(c.notLogged), std::string::npos) << c.name << "\n" << log;
  }
}
