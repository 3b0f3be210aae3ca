#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "config/settings.hpp"
#include "sandbox.hpp"
#include "support/backend.hpp"
#include "support/http_client.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

// A bill written just before the process is killed survives in the store and
// is settled by the next run once a user is signed in again.
TEST(Bills, SurviveAKillAndAreSettledAfterTheRestart) {
  const auto settings = config::LoadSettings();
  auto box = sandbox::Sandbox::Start({settings.SigningKey, settings.KeyCipherKey, 0});
  ASSERT_TRUE(box);
  auto& peers = *box.value();
  peers.accounts().AddUser({.id = "10001", .name = "demo", .balance = 1000});
  const auto token = peers.accounts().IssueToken("10001");

  Backend b;
  b.env["LNV_ACCOUNT_URL"] = peers.AccountUrl();
  b.env["LNV_BAIDU_URL"] = peers.BaseUrl() + "/baidu";
  b.env["LNV_YOUDAO_URL"] = peers.BaseUrl() + "/youdao";
  const int port = FreePort();
  auto translate = [&](const std::string& text) {
    return Send(
        {.method = "POST",
         .url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/trans/text",
         .headers = {"x-token: " + token, "Content-Type: application/json"},
         .body = nlohmann::json{{"channel", "youdao"}, {"from", "en"}, {"to", "zh-CHS"}, {"text", text}}.dump()});
  };

  auto first = b.Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, 10s)) << first->Stdout();
  auto answer = translate("before the kill");
  EXPECT_EQ(answer.status, 200) << answer.body;
  first->Signal(SIGKILL);
  first->Wait(10s);
  EXPECT_EQ(peers.accounts().Calls("/trans/bill"), 0) << "killed before any settlement";

  auto second = b.Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, 10s)) << second->Stdout();
  EXPECT_EQ(translate("after the restart").status, 200);  // signs the user in again
  for (int i = 0; i < 150 && peers.accounts().Bills().size() < 2; ++i) std::this_thread::sleep_for(100ms);
  const auto bills = peers.accounts().Bills();
  ASSERT_EQ(bills.size(), 2u) << "the first pass comes 10 s after the start";
  EXPECT_EQ(bills[0]["origin"], "before the kill");
  EXPECT_EQ(bills[1]["origin"], "after the restart");
  EXPECT_EQ(peers.accounts().User("10001")->balance, 1000 - 15 - 17);
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(10s), 0);
}
