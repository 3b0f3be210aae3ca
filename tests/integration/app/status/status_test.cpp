#include <gtest/gtest.h>

#include <thread>

#include "app/billing/sync_bills.hpp"
#include "app/status/status.hpp"
#include "http/same_origin.hpp"
#include "logging/logger.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/manual_clock.hpp"
#include "support/test_server.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
using json = nlohmann::json;

TEST(SameOrigin, OnlyThisServicesPagesAndProgramsThatAreNoPage) {
  struct Case {
    const char* host;
    const char* origin;  // nullptr: no Origin field
    const char* site;    // nullptr: no Sec-Fetch-Site field
    bool admitted;
  } cases[] = {
      {"127.0.0.1:7583", nullptr, nullptr, true},                        // curl, the desktop client's own code
      {"127.0.0.1:7583", "http://127.0.0.1:7583", "same-origin", true},  // the console's fetch
      {"localhost:7583", "http://localhost:7583", "same-origin", true},
      {"[::1]:7583", "http://[::1]:7583", "same-origin", true},
      {"127.0.0.1:7583", nullptr, "none", true},                       // typed into the address bar
      {"127.0.0.1:7583", "http://evil.example", "cross-site", false},  // any web site
      {"127.0.0.1:7583", "http://evil.example", nullptr, false},       // an older browser: Origin alone
      {"127.0.0.1:7583", nullptr, "cross-site", false},
      {"127.0.0.1:7583", "http://127.0.0.1:8080", "same-site", false},  // another local port
      {"127.0.0.1:7583", "null", "cross-site", false},                  // a sandboxed frame or a file
      {"rebind.evil.example:7583", "http://rebind.evil.example:7583", "same-origin", false},  // DNS rebinding
      {"", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    http::Request request;
    if (*c.host) request.headers.Add("Host", c.host);
    if (c.origin) request.headers.Add("Origin", c.origin);
    if (c.site) request.headers.Add("Sec-Fetch-Site", c.site);
    EXPECT_EQ(http::FromOwnPages(request), c.admitted)
        << "Host " << c.host << ", Origin " << (c.origin ? c.origin : "-") << ", Sec-Fetch-Site "
        << (c.site ? c.site : "-");
  }
}

namespace {

// The API routes and the status route over loopback HTTP, on a clock the
// test moves, with a short account-server limit.
class StatusRoute : public testing::Test {
 protected:
  StatusRoute() : env_([](config::Settings& s) { s.accountTimeoutMs = 300; }, &clock_) {}
  void SetUp() override {
    // Tokens the sandbox issues from now on are valid on the test's clock,
    // which was read when it was made.
    clock_.Advance(2s);
    env_.services().Route(router_);
    app::status::Route(router_, env_.StatusSources(recent_));
    server_ = std::make_unique<TestServer>(router_);
  }

  // Runs the settlement task until it has recorded a pass, on the test's clock.
  void Settle() {
    const auto before = env_.services().passes.Get();
    auto task = app::billing::DoJobs(app::billing::BillSettlement(*env_.Store(), env_.services().bills, env_.session()),
                                     clock_, 10s, env_.services().passes);
    auto recorded = [&] {
      const auto now = env_.services().passes.Get();
      return now && (!before || now->at != before->at);
    };
    for (int i = 0; i < 250 && !recorded(); ++i, std::this_thread::sleep_for(20ms)) clock_.Advance(10s);
    ASSERT_TRUE(recorded());
  }
  json Status() {
    auto answer = Get(server_->Url("/api/v1/status"));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.headers["cache-control"], "no-store");
    body_ = answer.body;
    return json::parse(answer.body, nullptr, false);
  }
  HttpAnswer Translate(const std::string& token, const std::string& text) {
    return Send({.method = "POST",
                 .url = server_->Url("/api/v1/trans/text"),
                 .headers = {"x-token: " + token, "Content-Type: application/json"},
                 .body = json{{"channel", "youdao"}, {"from", "en"}, {"to", "zh-CHS"}, {"text", text}}.dump()});
  }

  ManualClock clock_;
  std::shared_ptr<logging::RecentLines> recent_ = std::make_shared<logging::RecentLines>(20);
  AppEnv env_;
  http::Router router_;
  std::unique_ptr<TestServer> server_;
  std::string body_;  // of the last status read
};

}  // namespace

TEST_F(StatusRoute, FollowsTheTranslationsTheSettlementAndTheAccountServer) {
  auto s = Status();
  EXPECT_EQ(s["version"], "0.1.0");
  EXPECT_EQ(s["dataDir"], env_.DataDir().string());
  EXPECT_TRUE(s["user"].is_null());
  EXPECT_TRUE(s["channels"]["working"].is_null());
  EXPECT_EQ(s["channels"]["codeTables"], false);
  EXPECT_EQ(s["bills"]["waiting"], 0);
  EXPECT_TRUE(s["bills"]["lastPass"].is_null());
  EXPECT_TRUE(s["accountServer"]["reachable"].is_null());
  EXPECT_EQ(s["proxyPorts"], json::array());
  EXPECT_GT(s["process"]["residentBytes"], 0);
  EXPECT_GT(s["process"]["threads"], 0);

  // A translation signs the user in, charges and leaves a bill waiting.
  const std::string token = env_.SignIn("u-1", 1000);
  ASSERT_EQ(Translate(token, "a private text").status, 200);
  s = Status();
  EXPECT_EQ(s["user"], (json{{"id", "u-1"}, {"name", "name-u-1"}, {"balance", 1000 - 14}, {"status", 1}}));
  EXPECT_EQ(s["bills"]["waiting"], 1);
  EXPECT_EQ(s["bills"]["characters"], 14);
  EXPECT_EQ(s["accountServer"]["reachable"], true);
  for (const std::string& secret : {token, env_.settings().dbPassphrase, env_.settings().signingKey,
                                    env_.settings().keyCipherKey, std::string("a private text")})
    EXPECT_EQ(body_.find(secret), std::string::npos) << "the status shows " << secret;

  // The settlement task's pass, on the same clock.
  Settle();
  s = Status();
  EXPECT_EQ(s["bills"]["waiting"], 0);
  EXPECT_EQ(s["bills"]["lastPass"]["outcome"], "settled");
  EXPECT_EQ(s["bills"]["lastPass"]["settled"], 1);
  EXPECT_EQ(s["bills"]["lastPass"]["agoSeconds"], 0);
  EXPECT_EQ(s["bills"]["nextPassInSeconds"], 10);
  clock_.Advance(4s);
  s = Status();
  EXPECT_EQ(s["bills"]["lastPass"]["agoSeconds"], 4);
  EXPECT_EQ(s["bills"]["nextPassInSeconds"], 6);

  // Another token meets an account server that does not answer in time.
  env_.accounts().SetFault("/user", {.delay = 2s});
  EXPECT_EQ(Translate(env_.SignIn("u-2", 1000), "x").status, 401);
  s = Status();
  EXPECT_EQ(s["accountServer"]["reachable"], false);
  EXPECT_EQ(s["accountServer"]["error"], "timeout: no answer in time");
  EXPECT_EQ(s["user"]["id"], "u-1") << "the signed-in user stays";
}

// The last 20 warnings and errors, as their messages' fixed texts: the
// values (a failed chat text among them) stay in the log file.
TEST_F(StatusRoute, ShowsTheLastWarningsAndErrorsWithoutTheirValues) {
  logging::LoggerOptions options;
  options.toStderr = false;
  options.recent = recent_;
  auto app = std::make_shared<logging::Logger>(std::move(options));
  logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}), app);
  app->Info("not kept");
  for (int i = 0; i < 25; ++i) app->Warn("warning {}", i);
  // A failed attempt logs its text at error level.
  env_.relay().SetFault("/youdao", {.status = 500});
  Translate(env_.SignIn("u-1", 1000), "a private text");
  const auto lines = Status()["log"];
  logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                   std::make_shared<logging::Logger>(logging::LoggerOptions{}));

  ASSERT_EQ(lines.size(), 20u) << lines.dump();
  EXPECT_EQ(lines.front()["level"], "WARN");
  EXPECT_NE(lines.front()["line"].get<std::string>().find("warning {}"), std::string::npos) << lines.front();
  bool failure = false;
  for (const auto& line : lines) {
    const auto text = line["line"].get<std::string>();
    failure |= text.find("trans failed, userId: {}") != std::string::npos;
    EXPECT_EQ(text.find("a private text"), std::string::npos) << text;
    EXPECT_EQ(text.find("warning 2"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
  }
  EXPECT_TRUE(failure) << lines.dump();
  EXPECT_EQ(lines.back()["level"], "ERROR");
}

TEST_F(StatusRoute, RefusesOtherSites) {
  for (const std::vector<std::string>& headers : std::vector<std::vector<std::string>>{
           {"Origin: http://evil.example", "Sec-Fetch-Site: cross-site"}, {"Sec-Fetch-Site: same-site"}}) {
    auto answer = Get(server_->Url("/api/v1/status"), headers);
    EXPECT_EQ(answer.status, 403) << headers.front();
    EXPECT_EQ(answer.body.find("version"), std::string::npos);
  }
}

// A failure shows as its kind and a fixed cause: the peer's answer and the
// account server's address go to the log file only.
TEST_F(StatusRoute, ErrorsAreFixedTextsWithoutPeersAnswersOrAddresses) {
  const std::string token = env_.SignIn("u-1", 1000);
  ASSERT_EQ(Translate(token, "hello").status, 200);
  std::string answer = "<html>";
  while (answer.size() < 550000) answer += "the peer's own words ";
  env_.accounts().SetFault("/trans/bill", {.body = answer, .times = 1});
  Settle();
  auto s = Status();
  EXPECT_EQ(s["bills"]["lastPass"]["outcome"], "failed");
  EXPECT_EQ(s["bills"]["lastPass"]["error"], "bad-reply: reply not understood");
  EXPECT_EQ(s["accountServer"]["reachable"], true);
  EXPECT_EQ(body_.find("peer's own words"), std::string::npos);
  EXPECT_LT(body_.size(), 16u * 1024) << "the status holds none of the answer's 550000 bytes";

  // The account server's address now names a port nobody listens on.
  const std::string gone = "127.0.0.1:" + std::to_string(FreePort());
  env_.session().SetBaseUrl("http://" + gone + "/private-path/api/v1");
  Settle();
  s = Status();
  EXPECT_EQ(s["bills"]["lastPass"]["outcome"], "failed");
  EXPECT_EQ(s["bills"]["lastPass"]["error"], "transport: no connection");
  EXPECT_EQ(s["accountServer"]["reachable"], false);
  EXPECT_EQ(s["accountServer"]["error"], "transport: no connection");
  for (const std::string& address : {gone, std::string("private-path"), env_.AccountUrl()})
    EXPECT_EQ(body_.find(address), std::string::npos) << "the status shows " << address;
}
