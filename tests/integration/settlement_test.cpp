#include <gtest/gtest.h>

#include <thread>

#include "global/global.hpp"
#include "global/trans_db.hpp"
#include "jobs/sync_bills.hpp"
#include "models/user.hpp"
#include "service/bill_service.hpp"
#include "service/user_service.hpp"
#include "support/app_env.hpp"
#include "support/test_server.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class Settlement : public testing::Test {
 protected:
  void SignIn(std::int64_t balance) {
    global::SetUser(service::NewUserService().SyncUserInfo(env_.SignIn("u-1", balance)));
  }
  void AddBills(int n, const std::string& userId = "u-1") {
    for (int i = 0; i < n; ++i) {
      models::BillLog bill;
      bill.UserID = userId;
      bill.Status = "success";
      bill.Length = 10;
      bill.Origin = "row " + std::to_string(i);
      ASSERT_FALSE(service::NewBillService().Save(bill));
    }
  }
  std::size_t Stored() {
    auto rows = global::DB()->Find(models::BillLogRecord(), {});
    return rows ? rows->size() : 0;
  }

  AppEnv env_;
  jobs::BillSettlement settlement_;
};

}  // namespace

TEST_F(Settlement, Paging) {
  struct Case {
    std::int64_t page, size, offset, limit;
  };
  const Case cases[] = {{0, 0, 0, 20}, {3, 60, 100, 50}, {-1, 100, 0, 50}, {2, 10, 10, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(service::Paginate(c.page, c.size), std::make_pair(c.offset, c.limit)) << c.page << "/" << c.size;
  AddBills(25);
  auto page = service::NewBillService().GetBillList({.Status = "success", .UserID = "u-1", .Page = 2, .PageSize = 10});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 10u);
  EXPECT_EQ(page->front().ID, 11);
  EXPECT_EQ(service::NewBillService().GetBillList({.UserID = "other"})->size(), 0u);
}

TEST_F(Settlement, PassesDrainTheBacklogFiftyAtATime) {
  settlement_.syncBills();
  EXPECT_EQ(env_.accounts().Calls("/trans/bill"), 0) << "no signed-in user: nothing is sent";
  SignIn(5000);
  AddBills(100, "u-1");
  AddBills(20, "u-1");
  const std::size_t expected[] = {70, 20, 0};
  for (auto left : expected) {
    settlement_.syncBills();
    EXPECT_EQ(Stored(), left);
  }
  EXPECT_EQ(env_.accounts().Bills().size(), 120u);
  EXPECT_EQ(global::User()->Balance.load(), 5000 - 1200) << "the server's balance replaces the local one";
  settlement_.syncBills();
  EXPECT_EQ(env_.accounts().Calls("/trans/bill"), 3) << "nothing left: nothing sent";
  const auto row = env_.accounts().Bills().front();
  EXPECT_EQ(row["userId"], "u-1");
  EXPECT_EQ(row["trans_from"], "");
  EXPECT_TRUE(row["deleted_at"].is_object());
}

TEST_F(Settlement, FailuresKeepRowsAndBalance) {
  SignIn(5000);
  AddBills(3);
  global::User()->Balance.store(4970);
  struct Case {
    const char* name;
    sandbox::Fault fault;
  };
  const Case cases[] = {{"500", {.status = 500}},
                        {"garbage", {.garbage = true}},
                        {"500 after a long wait", {.status = 500, .delay = 1000ms}}};
  for (const auto& c : cases) {
    env_.accounts().SetFault("/trans/bill", c.fault);
    settlement_.syncBills();
    EXPECT_EQ(Stored(), 3u) << c.name;
    EXPECT_EQ(global::User()->Balance.load(), 4970) << c.name;
  }
  env_.accounts().ClearFaults();
  settlement_.syncBills();
  EXPECT_EQ(Stored(), 0u) << "sent again once the server recovers";
  EXPECT_EQ(env_.accounts().Bills().size(), 3u) << "each row received once";
}

// A server that applies the bills but answers after the account-server call
// limit is waited for: giving up would send the same rows again.
TEST_F(Settlement, ASlowAnswerIsWaitedForAndTheRowsGoOutOnce) {
  auto settings = global::Settings();
  settings.AccountTimeoutMs = 300;
  global::SetSettings(settings);
  SignIn(5000);
  AddBills(3);
  env_.accounts().SetFault("/trans/bill", {.delay = 1500ms, .times = 1});
  settlement_.syncBills();
  EXPECT_EQ(Stored(), 0u);
  EXPECT_EQ(global::User()->Balance.load(), 4970);
  settlement_.syncBills();
  EXPECT_EQ(env_.accounts().Bills().size(), 3u) << "each row received once";
}

TEST_F(Settlement, ReplyWithoutBalanceGivesZero) {
  SignIn(5000);
  AddBills(1);
  http::Router router;
  http::RouteTable table;
  table.Handle("POST", "/api/v1/trans/bill", {[](http::Context& ctx) { ctx.JSON(200, {{"msg", "ok"}, {"status", 1}}); }});
  router.Publish(std::move(table));
  TestServer stub(router);
  global::SetBaseUrl(stub.Url("/api/v1"));
  settlement_.syncBills();
  EXPECT_EQ(global::User()->Balance.load(), 0);
  EXPECT_EQ(Stored(), 0u);
}

TEST_F(Settlement, TheTaskRunsEveryPeriodAndStops) {
  auto settings = global::Settings();
  settings.SettlementPeriod = 100ms;
  global::SetSettings(settings);
  SignIn(5000);
  AddBills(2);
  jobs::DoJobs();
  for (int i = 0; i < 100 && Stored() > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Stored(), 0u);
  // A pass waiting on a server that does not answer ends with the task.
  env_.accounts().SetFault("/trans/bill", {.delay = 60s});
  const int before = env_.accounts().Calls("/trans/bill");
  AddBills(1);
  for (int i = 0; i < 100 && env_.accounts().Calls("/trans/bill") == before; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GT(env_.accounts().Calls("/trans/bill"), before);
  const auto start = std::chrono::steady_clock::now();
  global::Reset();  // stops and joins the task
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
