#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/account/session.hpp"
#include "app/web/close.hpp"
#include "support/manual_clock.hpp"

using namespace std::chrono_literals;

TEST(Session, TheAddressFallsBackUntilOneIsSetAndTheLinkReadsItOnEveryCall) {
  const utils::SystemClock clock;
  app::account::Session session(clock, "https://prod.example/api/v1", 1500ms, "cipher");
  const auto link = session.Link();
  EXPECT_EQ(session.BaseUrl(), "");
  EXPECT_EQ(link.baseUrl(), "https://prod.example/api/v1");
  EXPECT_EQ(link.token(), "") << "no user yet";
  EXPECT_EQ(link.timeout, 1500ms);
  EXPECT_EQ(link.keyCipherKey, "cipher");
  session.SetBaseUrl("http://127.0.0.1:9/api/v1");
  auto user = std::make_shared<store::User>();
  user->Token = "t-1";
  session.SetUser(user);
  EXPECT_EQ(link.baseUrl(), "http://127.0.0.1:9/api/v1");
  EXPECT_EQ(link.token(), "t-1");
}

TEST(Session, BaseUrlReadersSeeWholeValuesWhileItIsReplaced) {
  const utils::SystemClock clock;
  app::account::Session session(clock, "", 1s, "");
  const std::string a = "http://a.example/" + std::string(200, 'a') + "/api/v1";
  const std::string b = "http://b.example/" + std::string(300, 'b') + "/api/v1";
  session.SetBaseUrl(a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) session.SetBaseUrl(i % 2 ? a : b);
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        auto v = session.BaseUrl();
        if (v != a && v != b) ++torn;
      }
    });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(Closer, CloseEndsTheProcessAfterHalfASecond) {
  testsupport::ManualClock clock;
  std::promise<std::pair<int, utils::Clock::TimePoint>> ended;
  app::web::Closer closer(clock, [&](int status) { ended.set_value({status, clock.Now()}); });
  const auto start = clock.Now();
  closer.Close();
  EXPECT_TRUE(closer.Exiting());
  clock.Advance(499ms);
  EXPECT_TRUE(closer.Exiting());
  clock.Advance(1ms);
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  auto [status, at] = future.get();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(at - start, 500ms);
  EXPECT_FALSE(closer.Exiting());
}

TEST(Closer, DestroyingItStopsAPendingTimer) {
  std::atomic<bool> called{false};
  const auto start = std::chrono::steady_clock::now();
  {
    const utils::SystemClock clock{};
    app::web::Closer closer(clock, [&](int) { called = true; });
    closer.Close();
  }  // stops the timer and joins it
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms) << "stopped, not waited out";
  EXPECT_FALSE(called.load());
}
