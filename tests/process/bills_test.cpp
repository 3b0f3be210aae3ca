#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/settings.hpp"
#include "sandbox.hpp"
#include "store/migrator.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"
#include "support/backend.hpp"
#include "support/http_client.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The sandbox with the user "10001" (1000 characters) and a back end pointed
// at it, not yet started.
class Bills : public testing::Test {
 protected:
  void SetUp() override {
    const auto settings = config::LoadSettings();
    auto box = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, 0});
    ASSERT_TRUE(box);
    box_ = std::move(box.value());
    Peers().Accounts().AddUser({.id = "10001", .name = "demo", .balance = 1000});
    token_ = Peers().Accounts().IssueToken("10001");
    b_.env["LNV_ACCOUNT_URL"] = Peers().AccountUrl();
    b_.env["LNV_BAIDU_URL"] = Peers().BaseUrl() + "/baidu";
    b_.env["LNV_YOUDAO_URL"] = Peers().BaseUrl() + "/youdao";
  }
  sandbox::Sandbox& Peers() { return *box_; }
  HttpAnswer Translate(const std::string& text) {
    return Send(
        {.method = "POST",
         .url = "http://127.0.0.1:" + std::to_string(port_) + "/api/v1/trans/text",
         .headers = {"x-token: " + token_, "Content-Type: application/json"},
         .body = nlohmann::json{{"channel", "youdao"}, {"from", "en"}, {"to", "zh-CHS"}, {"text", text}}.dump()});
  }

  std::unique_ptr<sandbox::Sandbox> box_;
  std::string token_;
  Backend b_;
  const int port_ = FreePort();
};

}  // namespace

// A bill written just before the process is killed survives in the store and
// is settled by the next run once a user is signed in again.
TEST_F(Bills, SurviveAKillAndAreSettledAfterTheRestart) {
  auto first = b_.Start({"-port", std::to_string(port_)});
  ASSERT_TRUE(WaitForApi(port_, 10s)) << first->Stdout();
  auto answer = Translate("before the kill");
  EXPECT_EQ(answer.status, 200) << answer.body;
  first->Signal(SIGKILL);
  first->Wait(10s);
  EXPECT_EQ(Peers().Accounts().Calls("/trans/bill"), 0) << "killed before any settlement";

  auto second = b_.Start({"-port", std::to_string(port_)});
  ASSERT_TRUE(WaitForApi(port_, 10s)) << second->Stdout();
  EXPECT_EQ(Translate("after the restart").status, 200);  // signs the user in again
  for (int i = 0; i < 150 && Peers().Accounts().Bills().size() < 2; ++i) std::this_thread::sleep_for(100ms);
  const auto bills = Peers().Accounts().Bills();
  ASSERT_EQ(bills.size(), 2u) << "the first pass comes 10 s after the start";
  EXPECT_EQ(bills[0]["origin"], "before the kill");
  EXPECT_EQ(bills[1]["origin"], "after the restart");
  EXPECT_EQ(Peers().Accounts().User("10001")->balance, 1000 - 15 - 17);
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(10s), 0);
}

namespace {

// Each table's and index's stored statement, "name: sql", by name.
std::vector<std::string> Layout(const fs::path& file) {
  auto store = store::TransDB::Open(file.string(), config::LoadSettings().dbPassphrase);
  if (!store) return {"error: " + store.error().message};
  auto rows = (*store)->Query("SELECT name || ': ' || sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name", {});
  if (!rows) return {"error: " + rows.error().message};
  std::vector<std::string> out;
  for (const auto& row : *rows) out.push_back(std::get<std::string>(row.front()));
  return out;
}

}  // namespace

// The back end starts on a store an earlier version wrote with another
// layout: it leaves bill_logs and search_documents as they are, makes users
// afresh in today's layout, writes its bills into the earlier table and
// settles the earlier bills with them.
TEST_F(Bills, AStoreAnEarlierVersionLeftKeepsItsLayoutAndIsServed) {
  const fs::path file = b_.Work() / "data/.lintavo.db";
  fs::create_directories(file.parent_path());
  fs::copy_file(LNV_SOURCE_DIR "/tests/fixtures/earlier_store/lintavo.db", file);
  const auto before = Layout(file);
  ASSERT_EQ(before.size(), 9u) << "three tables and six indexes";

  auto p = b_.Start({"-port", std::to_string(port_)});
  ASSERT_TRUE(WaitForApi(port_, 10s)) << p->Stdout();
  const auto answer = Translate("served");
  EXPECT_EQ(answer.status, 200) << answer.body;
  for (int i = 0; i < 150 && Peers().Accounts().Bills().size() < 3; ++i) std::this_thread::sleep_for(100ms);
  const auto bills = Peers().Accounts().Bills();
  ASSERT_EQ(bills.size(), 3u);
  EXPECT_EQ(bills[0]["origin"], "hello world");
  EXPECT_EQ(bills[1]["origin"], "goodbye");
  EXPECT_EQ(bills[2]["origin"], "served");
  p->Signal(SIGTERM);
  ASSERT_EQ(p->Wait(10s), 0);

  // users in today's layout; everything else exactly as the earlier version left it.
  std::vector<std::string> expected;
  for (const auto& entry : before)
    if (!entry.starts_with("users: ") && !entry.starts_with("idx_users_")) expected.push_back(entry);
  const auto& users = store::UserRecord().table;
  expected.push_back("users: " + store::CreateTableSql(users));
  for (const auto& index : users.indexes) expected.push_back(index.name + ": " + store::CreateIndexSql(users, index));
  auto after = Layout(file);
  std::sort(expected.begin(), expected.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, expected);
}
