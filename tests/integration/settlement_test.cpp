/*
 * Checks how bill rows saved in the local store reach the account server and what that does to the
 * signed-in user's balance. Most tests sign a user in, add rows and call SyncBills by hand, one
 * pass per call, then compare three views that must agree: the rows left in the store, the rows
 * the server received and the balance in the session. The rest look at paging, at the busy check
 * with its kept sums, at cutting one row to a byte budget, and at the background task that runs
 * passes by a clock. A user has to be signed in before a pass sends rows.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/account/user_service.hpp"
#include "app/billing/bill_service.hpp"
#include "app/billing/sync_bills.hpp"
#include "app/translate/trans.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"
#include "support/manual_clock.hpp"
#include "support/test_server.hpp"
#include "utils/json.hpp"

using namespace testsupport;
namespace db = store;
using namespace std::chrono_literals;

namespace {

// The settlement is built from the store, backlog and session of env_, so env_ is declared first
// and destroyed last.
class Settlement : public testing::Test {
 protected:
  // Default settings suit most tests; one that needs others calls Restart again, before it signs
  // in or adds rows, since that throws the whole environment away.
  Settlement() { Restart(); }
  // A fresh back end and settlement, with settings `adjust` changed.
  void Restart(const std::function<void(config::Settings&)>& adjust = {}) {
    // This order matters: the settlement goes before the environment it was built from, and the
    // old environment goes before a new one is made, so two never exist at once.
    settlement_.reset();
    env_.reset();
    env_ = std::make_unique<AppEnv>(adjust);
    settlement_ =
        std::make_unique<app::billing::BillSettlement>(*env_->Store(), env_->services().backlog, env_->session());
  }
  // The balance is what the server holds for u-1 at the start. Each successful row it accepts
  // lowers it by the row's length, so 3 rows of 10 turn 5000 into 4970.
  void SignIn(std::int64_t balance) {
    env_->session().SetUser(
        app::account::UserService(*env_->Store(), env_->session().Link()).SyncUserInfo(env_->SignIn("u-1", balance)));
  }
  // With the default length, n rows cost 10 * n. A failed ASSERT here ends this helper, not the
  // test that called it.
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
  // Counts the rows of all users and statuses, as no condition is given. A read that fails counts
  // as 0.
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
  // Sizes are capped at 50 before the offset is worked out: page 3 of size 60 starts at (3 - 1) *
  // 50 = 100. Size 0 becomes 20, and pages 0 and -1 are taken as page 1.
  const Case cases[] = {{0, 0, 0, 20}, {3, 60, 100, 50}, {-1, 100, 0, 50}, {2, 10, 10, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(app::billing::Paginate(c.page, c.size), std::make_pair(c.offset, c.limit)) << c.page << "/" << c.size;
  AddBills(25);
  // Ids count up from 1 in a fresh store, so page 2 of size 10 skips ids 1 to 10 and starts at 11.
  auto page = env_->Bills().GetBillList({.Status = "success", .UserID = "u-1", .Page = 2, .PageSize = 10});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 10u);
  EXPECT_EQ(page->front().ID, 11);
  EXPECT_EQ(env_->Bills().GetBillList({.UserID = "other"})->size(), 0u);
}

TEST_F(Settlement, PassesDrainTheBacklogFiftyAtATime) {
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Calls("/trans/bill"), 0) << "no signed-in user: nothing is sent";
  SignIn(5000);
  AddBills(100, "u-1");
  AddBills(20, "u-1");
  // 120 rows at 50 a pass: 120 - 50 = 70, 70 - 50 = 20, and the last pass takes the remaining 20.
  const std::size_t expected[] = {70, 20, 0};
  for (auto left : expected) {
    settlement_->SyncBills();
    EXPECT_EQ(Stored(), left);
  }
  EXPECT_EQ(env_->accounts().Bills().size(), 120u);
  EXPECT_EQ(env_->session().User()->Balance.load(), 5000 - 1200) << "the server's balance replaces the local one";
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Calls("/trans/bill"), 3) << "nothing left: nothing sent";
  // Pins the names and forms on the wire: a text that was never set goes out as an empty string,
  // and deleted_at is an object even for a row that was not deleted.
  const auto row = env_->accounts().Bills().front();
  EXPECT_EQ(row["userId"], "u-1");
  EXPECT_EQ(row["trans_from"], "");
  EXPECT_TRUE(row["deleted_at"].is_object());
}

// The busy check of the text endpoint sums the lengths in the store: it never
// reads the rows (whose texts may hold megabytes).
TEST_F(Settlement, BusyCheckSumsTheFirstPageInTheStore) {
  AddBills(25, "u-1");
  AddBills(3, "u-2");
  store::BillLog failed;
  failed.UserID = "u-1";
  failed.Status = "failed";
  failed.Length = 5000;
  ASSERT_TRUE(env_->Bills().Save(failed).ok());
  EXPECT_EQ(env_->Bills().SumLength({.Status = "success", .UserID = "u-1"})->sum, 200)
      << "successful rows of the user, first page of 20";
  // Row 1 lies on the first page of u-1, so a check that loaded whole rows would meet this value.
  ASSERT_TRUE(env_->Store()->Query("UPDATE bill_logs SET update_time = 'unreadable' WHERE id = 1", {}));
  EXPECT_FALSE(app::translate::IsBillsDelayed(env_->services().translation, "u-1"))
      << "columns other than the length are not read";
  store::BillLog large;
  large.UserID = "u-2";
  large.Status = "success";
  // Together with the three rows of 10 this makes exactly 100 000, so reaching that sum is already
  // enough to count as delayed.
  large.Length = 99'970;
  ASSERT_TRUE(env_->Bills().Save(large).ok());
  EXPECT_TRUE(app::translate::IsBillsDelayed(env_->services().translation, "u-2")) << "100 000 code points";
  EXPECT_FALSE(app::translate::IsBillsDelayed(env_->services().translation, "u-3"));
}

// A full first page cannot change while rows are only added, so its sum is
// read from the store once; an update or a delete through the bill service
// (the settlement's, a late worker's) makes the next check read it again.
TEST_F(Settlement, BusyCheckReadsAFullPageOnceUntilRowsChange) {
  const auto busy = [&] { return app::translate::IsBillsDelayed(env_->services().translation, "u-1"); };
  // 19 * 5000 = 95 000, one row short of a full page of 20, so this sum must not be kept.
  AddBills(19, "u-1", 5000);
  EXPECT_FALSE(busy()) << "95 000 on a page of 19";
  AddBills(1, "u-1", 5000);
  EXPECT_TRUE(busy()) << "a page that was not full is read again: 100 000";

  // A direct query goes past the bill service, so nothing tells the backlog to forget. The rows
  // now add up to 0 while the kept sum is still 100 000.
  ASSERT_TRUE(env_->Store()->Query("UPDATE bill_logs SET length = 0", {}));
  EXPECT_TRUE(busy()) << "the full page's sum is kept, not read again";
  AddBills(1, "u-1", 0);
  EXPECT_TRUE(busy()) << "a new row lands behind the page";

  // The row is read back with length 0 and saved unchanged: the save itself drops the kept sum,
  // whatever it changes, and the next check reads 0.
  auto first = env_->Store()->Find(store::BillLogRecord(), {{"user_id", std::string("u-1")}}, 1);
  ASSERT_TRUE(first && first->size() == 1);
  ASSERT_TRUE(env_->Bills().Save(first->front()).ok());
  EXPECT_FALSE(busy()) << "an update makes the page be read again";

  // Again behind the service's back: the kept sum stays 0 although 21 rows of 5000 are stored.
  ASSERT_TRUE(env_->Store()->Query("UPDATE bill_logs SET length = 5000", {}));
  EXPECT_FALSE(busy()) << "the page read after the update is kept";
  // 20 of the 21 rows remain, and the one that lay behind the page moves onto it: 20 * 5000 = 100
  // 000.
  ASSERT_TRUE(env_->Bills().BatchDeleteBill({first->front().ID}).ok());
  EXPECT_TRUE(busy()) << "a delete makes the page be read again";
}

// A sum read before a Forget may miss the rows that Forget was for.
TEST(Backlog, KeepsOnlySumsReadSinceTheLastForget) {
  app::billing::Backlog backlog;
  // A mark is taken before the sum is read and handed to Keep with it, which lets Keep notice a
  // Forget that came in between and drop the sum.
  auto mark = backlog.Mark();
  backlog.Forget();
  backlog.Keep("u-1", 7, mark);
  EXPECT_FALSE(backlog.Kept("u-1"));
  mark = backlog.Mark();
  backlog.Keep("u-1", 7, mark);
  EXPECT_EQ(backlog.Kept("u-1"), 7);
  EXPECT_FALSE(backlog.Kept("u-2"));
  backlog.Forget();
  EXPECT_FALSE(backlog.Kept("u-1"));
}

TEST_F(Settlement, RowsGoOutOnlyWithTheirOwnUsersToken) {
  AddBills(3, "u-1");
  AddBills(2, "u-2");
  SignIn(5000);  // u-1
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Bills().size(), 3u);
  EXPECT_EQ(Stored(), 2u) << "the other account's rows wait for it";
  // The SignIn helper is fixed to u-1, so the second account is signed in by hand with a balance
  // of 700.
  env_->session().SetUser(
      app::account::UserService(*env_->Store(), env_->session().Link()).SyncUserInfo(env_->SignIn("u-2", 700)));
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u);
  EXPECT_EQ(env_->session().User()->Balance.load(), 700 - 20);
  EXPECT_EQ(env_->accounts().ForeignBillRows(), 0) << "no row was charged to another account";
}

// The server applied the rows, the local delete failed: the rows are never
// sent again; later passes delete them.
TEST_F(Settlement, AcceptedRowsWhoseDeleteFailedAreNotSentAgain) {
  // While the trigger exists, deleting a row from bill_logs aborts, but inserts still work. That
  // splits a pass in two: the server accepts the rows and the local clean-up fails.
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
  EXPECT_EQ(env_->session().User()->Balance.load(), 4970);
  AddBills(2);
  settlement_->SyncBills();  // the retried delete fails again; only the new rows go out
  EXPECT_EQ(env_->accounts().Bills().size(), 5u);
  refuseDeletes(false);
  // Deletes the five accepted rows without another POST, which is why the call count below is
  // still 2.
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u);
  settlement_->SyncBills();
  EXPECT_EQ(env_->accounts().Calls("/trans/bill"), 2) << "nothing was sent twice";
  EXPECT_EQ(env_->accounts().Bills().size(), 5u);
  EXPECT_EQ(env_->session().User()->Balance.load(), 4950);
}

TEST_F(Settlement, BodiesStayWithinOneMebibyte) {
  SignIn(10'000'000);
  std::string han;
  for (int i = 0; i < 500'000; ++i) han += "汉";  // 1.5 MB of three-byte characters
  // Each of these rows is far over the limit by itself: 1.5 MB of origin plus 700 000 quotes that
  // take 1.4 MB once escaped. They can go out only after being cut.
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
  // The cut must leave a useful part of the text, not empty it.
  EXPECT_GT(origin.size(), 100'000u);
  EXPECT_LT(origin.size(), han.size());
  EXPECT_EQ(han.compare(0, origin.size(), origin), 0) << "a prefix, cut between characters";
  // Each character of the source takes three bytes in UTF-8, so a length that 3 does not divide
  // would mean a split character.
  EXPECT_EQ(origin.size() % 3, 0u);
  EXPECT_EQ(rows[0]["length"], 500'000) << "the charge is carried whole";
  EXPECT_EQ(env_->session().User()->Balance.load(), 10'000'000 - 30) << "failed rows are not charged";
}

TEST_F(Settlement, RowsAreCutToFitTheBody) {
  // What one row may take is the body limit less the 11 bytes of the wrapper around it.
  const std::size_t budget = app::billing::kMaxBillBody - std::string_view(R"({"logs":[]})").size();
  // Measures the row as it is sent, after escaping. The length of the texts in memory would say
  // too little.
  auto size = [](const store::BillLog& row) {
    return utils::MarshalJson(store::ToJson(store::BillLogRecord(), row)).size();
  };
  store::BillLog base;
  base.UserID = "u-1";
  base.Status = "success";
  base.Length = 7;
  store::BillLog exact = base;
  // Each letter a adds one byte to the JSON, so filling the gap lands exactly on the budget; the
  // next line makes sure of it.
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
  // Sizes count after escaping: 300 000 control characters become 1.8 MB. In the last case cut is
  // false because origin and result stay whole, so the room has to come from the app name of 2 000
  // 000 bytes.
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
  // Taken by value, since CutToFit changes the row in place and the table is const.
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
  // One POST with all four rows, then four with one row each, then the wide row alone in passes
  // three and four. Its refusals on its own come in passes two, three and four.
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
  // Puts the local balance at 5000 - 30, apart from the server's 5000, so a failed pass that wrote
  // the balance would show.
  env_->session().User()->Balance.store(4970);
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
    EXPECT_EQ(env_->session().User()->Balance.load(), 4970) << c.name;
  }
  env_->accounts().ClearFaults();
  // Three failed passes have not set these rows aside, unlike three refusals of a row sent on its
  // own.
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u) << "sent again once the server recovers";
  EXPECT_EQ(env_->accounts().Bills().size(), 3u) << "each row received once";
}

// A server that applies the bills but answers after the account-server call
// limit is waited for: giving up would send the same rows again.
TEST_F(Settlement, ASlowAnswerIsWaitedForAndTheRowsGoOutOnce) {
  Restart([](config::Settings& s) { s.AccountTimeoutMs = 300; });
  SignIn(5000);
  AddBills(3);
  // The answer takes five times the 300 ms limit set above, and the fault is used up by the first
  // call.
  env_->accounts().SetFault("/trans/bill", {.delay = 1500ms, .times = 1});
  settlement_->SyncBills();
  EXPECT_EQ(Stored(), 0u);
  EXPECT_EQ(env_->session().User()->Balance.load(), 4970);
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
  // Only the session's address changes: the pass now posts to the stub, whose reply accepts the
  // rows but has no balance field.
  env_->session().SetBaseUrl(stub.Url("/api/v1"));
  settlement_->SyncBills();
  EXPECT_EQ(env_->session().User()->Balance.load(), 0);
  EXPECT_EQ(Stored(), 0u);
}

TEST_F(Settlement, TheTaskRunsEveryPeriodAndStops) {
  // Declared before the task so that it outlives it: the task's thread is joined first when the
  // test ends.
  testsupport::ManualClock clock;
  SignIn(5000);
  AddBills(2);
  auto task =
      app::billing::DoJobs(app::billing::BillSettlement(*env_->Store(), env_->services().backlog, env_->session()),
                           clock, 10s, env_->services().passes);
  // The task's clock decides when a pass runs: each turn moves it a period
  // on, which starts a pass whenever the task is waiting for one.
  for (int i = 0; i < 250 && Stored() > 0; ++i, std::this_thread::sleep_for(20ms)) clock.Advance(10s);
  EXPECT_EQ(Stored(), 0u);
  // A pass waiting on a server that does not answer ends with the task.
  env_->accounts().SetFault("/trans/bill", {.delay = 60s});
  // Taken before the row is added, so the loop below ends once a pass has started a POST for it.
  const int before = env_->accounts().Calls("/trans/bill");
  AddBills(1);
  // At most 250 turns of 20 ms, about five seconds, before the test gives up.
  for (int i = 0; i < 250 && env_->accounts().Calls("/trans/bill") == before; ++i, std::this_thread::sleep_for(20ms))
    clock.Advance(10s);
  ASSERT_GT(env_->accounts().Calls("/trans/bill"), before);
  const auto start = std::chrono::steady_clock::now();
  task = std::jthread();  // stops and joins the task
  // Far below the 60 s delay: the join can be this quick only if stopping breaks off the waiting
  // request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
