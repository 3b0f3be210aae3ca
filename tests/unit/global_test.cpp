/*
 * Checks the process-wide state: the service address, the server identity and the delayed exit.
 * Settings, debug flag and base URL together decide the address, and InitConfig copies values from
 * the settings into the state that other code reads. api::Close starts a timer that later calls
 * the terminate hook, which the tests replace so that the test process survives. The fixture
 * resets the state on both sides of each test, since all tests share it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "api/close.hpp"
#include "global/global.hpp"
#include "initialize/init_config.hpp"

class GlobalTest : public testing::Test {
 protected:
  void SetUp() override { global::Reset(); }
  void TearDown() override { global::Reset(); }
};

// The three steps show the order of precedence: an explicit base URL wins, then the test address
// while debugging is on, then the production address.
TEST_F(GlobalTest, ApiUrlFallsBackByDebugFlag) {
  auto s = global::Settings();
  s.AccountUrl = "https://prod.example/api/v1";
  s.AccountTestUrl = "https://test.example/api/v1";
  global::SetSettings(s);
  EXPECT_EQ(global::ApiUrl(), "https://prod.example/api/v1");
  global::SetDebug(true);
  EXPECT_EQ(global::ApiUrl(), "https://test.example/api/v1");
  global::SetBaseUrl("http://127.0.0.1:9/api/v1");
  EXPECT_EQ(global::ApiUrl(), "http://127.0.0.1:9/api/v1");
}

TEST_F(GlobalTest, InitConfigFillsIdentityAndBaseUrl) {
  auto s = global::Settings();
  s.SigningKey = "k-from-setting";
  s.AccountUrl = "https://prod.example/api/v1";
  global::SetSettings(s);
  initialize::InitConfig();
  EXPECT_EQ(global::ServerConfig().Name, "translation");
  EXPECT_EQ(global::ServerConfig().Port, 0);
  EXPECT_EQ(global::ServerConfig().JWTInfo.SigningKey, "k-from-setting");
  // The settings hold no separate base URL. InitConfig takes it from the account address, as
  // debugging is off after the reset.
  EXPECT_EQ(global::BaseUrl(), "https://prod.example/api/v1");
}

TEST_F(GlobalTest, BaseUrlReadersSeeWholeValuesWhileItIsReplaced) {
  // The two values differ in length and in nearly every character, so a mix of both, or one cut
  // short, would equal neither and be counted as torn.
  const std::string a = "http://a.example/" + std::string(200, 'a') + "/api/v1";
  const std::string b = "http://b.example/" + std::string(300, 'b') + "/api/v1";
  // Setting a value before any thread starts keeps the readers from seeing the initial one, which
  // would also count as torn.
  global::SetBaseUrl(a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) global::SetBaseUrl(i % 2 ? a : b);
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        auto v = global::BaseUrl();
        if (v != a && v != b) ++torn;
      }
    });
  // The writer has to be joined first, because the readers loop until it sets the stop flag at its
  // end.
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(GlobalTest, CloseEndsTheProcessAfterHalfASecond) {
  std::promise<std::pair<int, std::chrono::steady_clock::time_point>> ended;
  // The hook records the status and the time instead of ending the process. A promise can be set
  // just once, so a second call would throw.
  global::Exit().terminate = [&](int status) { ended.set_value({status, std::chrono::steady_clock::now()}); };
  auto start = std::chrono::steady_clock::now();
  api::Close();
  {
    // The timer runs on another thread, so the flag is read under the lock.
    std::lock_guard lock(global::Exit().lock);
    EXPECT_TRUE(global::Exit().exiting);
  }
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto [status, at] = future.get();
  EXPECT_EQ(status, 0);
  EXPECT_GE(at - start, std::chrono::milliseconds(500));
  std::lock_guard lock(global::Exit().lock);
  EXPECT_FALSE(global::Exit().exiting);
}

TEST_F(GlobalTest, ResetStopsAPendingExitTimer) {
  std::atomic<bool> called{false};
  global::Exit().terminate = [&](int) { called = true; };
  api::Close();
  const auto start = std::chrono::steady_clock::now();
  global::Reset();  // stops the timer and joins it
  // The limit of 400 ms lies below the half second that the timer would take, so a reset that
  // merely waited for it would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400)) << "stopped, not waited out";
  EXPECT_FALSE(called.load());
  std::lock_guard lock(global::Exit().lock);
  EXPECT_TRUE(global::Exit().timers.empty());
}
