#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "app/account/balance.hpp"
#include "app/account/user_service.hpp"
#include "app/billing/backlog.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"

using namespace testsupport;

namespace {
class BalanceTest : public testing::Test {
 protected:
  // Signs the user in as the token gate would, with `local` as the local
  // balance and `server` as the account server's.
  void SignIn(std::int64_t local, std::int64_t server, std::int64_t serverStatus = 1) {
    token_ = env_.SignIn("u-1", local);
    env_.session().SetUser(app::account::UserService(*env_.Store(), env_.session().Link()).SyncUserInfo(token_));
    ASSERT_NE(env_.session().User(), nullptr);
    env_.accounts().AddUser({.id = "u-1",
                             .name = "renamed",
                             .email = "new@example.com",
                             .status = serverStatus,
                             .role = 4,
                             .balance = server});
    fetches_ = env_.accounts().Calls("/user");
  }
  int Refreshes() { return env_.accounts().Calls("/user") - fetches_; }
  // The gate as the handlers call it, with `waiting` characters unsettled.
  bool IsBalanceEnough(const std::shared_ptr<app::account::SignedInUser>& user, std::int64_t cost,
                       std::int64_t waiting = 0) {
    app::billing::Backlog backlog;
    backlog.Seed({{"u-1", waiting}});
    return app::account::IsBalanceEnough(app::account::UserService(*env_.Store(), env_.session().Link()), user,
                                         [&] { return backlog.Claim("u-1", cost, user->balance); });
  }

  AppEnv env_;
  std::string token_;
  int fetches_ = 0;
};

}  // namespace

TEST_F(BalanceTest, WithoutUserOrDisabledNothingPasses) {
  EXPECT_FALSE(IsBalanceEnough(env_.session().User(), 0));
  SignIn(1000, 1000);
  env_.session().User()->status.store(2);
  EXPECT_FALSE(IsBalanceEnough(env_.session().User(), 0)) << "a disabled user is refused even for nothing";
  EXPECT_EQ(Refreshes(), 0) << "and never refreshed";
}

TEST_F(BalanceTest, RefreshRulesWhenTheBalanceIsShort) {
  struct Case {
    const char* name;
    std::int64_t local, server, serverStatus, waiting, cost;
    bool enough;
    int refreshes;
    std::int64_t balanceAfter;
  };
  const Case cases[] = {
      {"exact balance passes without refresh", 50, 0, 1, 0, 50, true, 0, 50},
      {"refresh raises the balance", 10, 500, 1, 0, 50, true, 1, 500},
      {"refresh does not raise it far enough", 10, 40, 1, 0, 50, false, 1, 40},
      {"refresh reports a disabled user", 10, 500, 2, 0, 50, false, 1, 500},
      // The server's figure knows only settled bills: what waits is taken off.
      {"what waits leaves exactly the cost", 100, 0, 1, 50, 50, true, 0, 100},
      {"what waits makes the balance short", 100, 100, 1, 60, 50, false, 1, 100},
      {"a refreshed balance less what waits", 100, 200, 1, 60, 50, true, 1, 200},
      {"what waits beyond the balance", 100, 100, 1, 150, 0, false, 1, 100},
  };
  for (const auto& c : cases) {
    SignIn(c.local, c.server, c.serverStatus);
    EXPECT_EQ(IsBalanceEnough(env_.session().User(), c.cost, c.waiting), c.enough) << c.name;
    EXPECT_EQ(Refreshes(), c.refreshes) << c.name;
    EXPECT_EQ(env_.session().User()->balance.load(), c.balanceAfter) << c.name;
  }
  // The refresh copies the server's fields and keeps identity and token.
  auto user = env_.session().User();
  utils::Lock hold(user->lock);
  EXPECT_EQ(user->Record().Name, "renamed");
  EXPECT_EQ(user->Record().Email, "new@example.com");
  EXPECT_EQ(user->Record().Role, 4);
  EXPECT_EQ(user->id, "u-1");
  EXPECT_EQ(user->token, token_);
}

TEST_F(BalanceTest, FailedRefreshKeepsTheLocalValues) {
  SignIn(10, 500);
  env_.accounts().SetFault("/user", {.status = 500});
  EXPECT_FALSE(IsBalanceEnough(env_.session().User(), 50));
  EXPECT_EQ(env_.session().User()->balance.load(), 10);
  EXPECT_EQ(env_.session().User()->status.load(), 1);
}

TEST_F(BalanceTest, ConcurrentShortRequestsRefreshOnce) {
  SignIn(0, 100);
  env_.accounts().SetFault("/user", {.delay = std::chrono::milliseconds(200), .times = 1});
  auto a = std::async(std::launch::async, [this] { return IsBalanceEnough(env_.session().User(), 50); });
  auto b = std::async(std::launch::async, [this] { return IsBalanceEnough(env_.session().User(), 50); });
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_EQ(Refreshes(), 1) << "the second found the balance raised by the first";
}

// Requests at the same moment cannot all pass on the same balance: each
// claim counts as waiting at once. A backlog not read from the store yet
// lets nothing through.
TEST(Backlog, ClaimsLetThroughNoMoreThanTheBalance) {
  std::atomic<std::int64_t> balance{100};
  app::billing::Backlog backlog;
  EXPECT_FALSE(backlog.Claim("u-1", 0, balance)) << "a total that is not known";
  backlog.Seed({{"u-1", 10}});
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      if (backlog.Claim("u-1", 30, balance)) ++passed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(passed, 3) << "(100 - 10) / 30";
  EXPECT_EQ(backlog.Waiting("u-1"), 100);
  backlog.Change("u-1", -30);  // one call ended without a bill
  EXPECT_TRUE(backlog.Claim("u-1", 30, balance));
  EXPECT_FALSE(backlog.Claim("u-2", 101, balance));
  EXPECT_EQ(backlog.Waiting("u-2"), 0);
}
