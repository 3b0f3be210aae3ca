#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/account/custom_claims.hpp"
#include "app/account/jwt_auth.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/manual_clock.hpp"
#include "support/test_server.hpp"
#include "token.hpp"

using namespace testsupport;

namespace {

// A gated route whose handler reports what it saw: the request values and
// the signed-in user at the time it ran.
class GateTest : public testing::Test {
 protected:
  void SetUp() override { Build(nullptr); }
  // The back end and the gated route, with time read on `clock` (null: the
  // system's).
  void Build(const utils::Clock* clock) {
    server_.reset();
    env_ = std::make_unique<AppEnv>([](config::Settings& s) { s.accountTimeoutMs = 400; }, clock);
    http::RouteTable table;
    table.Handle(
        "POST", "/gated",
        {app::account::JWTAuth(env_->session(), *env_->Store(), env_->services().clock, env_->settings().signingKey),
         [this](http::Context& ctx) {
           ++handled_;
           auto user = env_->session().User();
           const auto* claims = std::any_cast<app::account::CustomClaims>(ctx.Get("claims"));
           ctx.JSON(200, {{"userId", std::any_cast<std::string>(*ctx.Get("userId"))},
                          {"roleId", std::any_cast<std::string>(*ctx.Get("roleId"))},
                          {"claimsName", claims ? claims->Name : ""},
                          {"globalUser", user ? user->id : ""}});
         }});
    router_.Publish(std::move(table));
    server_ = std::make_unique<TestServer>(router_);
  }
  void TearDown() override {
    server_.reset();
    env_.reset();
  }

  HttpAnswer Call(const std::optional<std::string>& token) {
    std::vector<std::string> headers;
    if (token) headers.push_back(token->empty() ? "x-token;" : "x-token: " + *token);
    return Send({.method = "POST", .url = server_->Url("/gated"), .headers = headers, .body = "{}"});
  }
  std::string Signed(const std::string& header, const std::string& payload, const std::string& key = "") {
    return sandbox::SignToken(header, payload, key.empty() ? env_->settings().signingKey : key);
  }

  testsupport::ManualClock clock_;  // for a test that moves time; outlives env_
  std::unique_ptr<AppEnv> env_;
  http::Router router_;
  std::unique_ptr<TestServer> server_;
  std::atomic<int> handled_{0};
};

const std::string kHs256 = R"({"alg":"HS256","typ":"JWT"})";

std::string Claims(const std::string& extra) {
  return R"({"ID":"u-1","Name":"amy","AuthorityID":"888")" + (extra.empty() ? "" : "," + extra) + "}";
}

std::string In(std::int64_t seconds) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      seconds);
}

}  // namespace

TEST_F(GateTest, RefusedTokensNeverReachTheHandler) {
  env_->SignIn("u-1", 100);
  const std::string notLogged = "\"未登陆\"";
  const std::string expired = R"({"msg":"登录授权已过期"})";
  struct Case {
    const char* name;
    std::optional<std::string> token;
    std::string body;
  };
  const Case cases[] = {
      {"missing", std::nullopt, R"({"msg":"请登录"})"},
      {"empty", std::string(), R"({"msg":"请登录"})"},
      {"not three parts", "abc.def", notLogged},
      {"bad base64", "@@@.###.$$$", notLogged},
      {"payload not an object", Signed(kHs256, "[1,2]"), notLogged},
      {"claim of the wrong type", Signed(kHs256, R"({"ID":5})"), notLogged},
      {"alg none", Signed(R"({"alg":"none"})", Claims("")), notLogged},
      {"alg RS256", Signed(R"({"alg":"RS256"})", Claims("")), notLogged},
      {"unknown alg", Signed(R"({"alg":"HS999"})", Claims("")), notLogged},
      {"no alg", Signed(R"({"typ":"JWT"})", Claims("")), notLogged},
      {"wrong key", Signed(kHs256, Claims(""), "another-signing-key"), notLogged},
      {"expired", Signed(kHs256, Claims("\"exp\":" + In(-60))), expired},
      {"expired and wrongly signed", Signed(kHs256, Claims("\"exp\":" + In(-60)), "another-key"), expired},
      {"not yet valid", Signed(kHs256, Claims("\"nbf\":" + In(3600))), notLogged},
      {"issued in the future", Signed(kHs256, Claims("\"iat\":" + In(3600))), notLogged},
  };
  for (const auto& c : cases) {
    auto answer = Call(c.token);
    EXPECT_EQ(answer.status, 401) << c.name;
    EXPECT_EQ(answer.body, c.body) << c.name;
  }
  EXPECT_EQ(handled_.load(), 0);
  EXPECT_EQ(env_->accounts().Calls("/user"), 0) << "refused before the account server is asked";
  EXPECT_EQ(env_->session().User(), nullptr);

  auto good = Call(Signed(kHs256, Claims("")));
  EXPECT_EQ(good.status, 200) << "a token without exp, iat and nbf is accepted";
  EXPECT_EQ(good.body, R"({"userId":"u-1","roleId":"888","claimsName":"amy","globalUser":"u-1"})");
}

// The gate remembers the last token it accepted, but checks its times on
// every request, and any other token in full.
TEST_F(GateTest, AnAcceptedTokenIsRefusedOnceItExpires) {
  Build(&clock_);
  env_->SignIn("u-1", 100);
  const auto token = Signed(kHs256, Claims("\"exp\":" + In(60)));
  ASSERT_EQ(Call(token).status, 200);
  const auto forged = token.substr(0, token.rfind('.') + 1) + "c2lnbmF0dXJl";
  auto answer = Call(forged);
  EXPECT_EQ(answer.status, 401) << "the same claims under another signature";
  EXPECT_EQ(answer.body, "\"未登陆\"");
  EXPECT_EQ(Call(token).status, 200);
  clock_.Advance(std::chrono::seconds(120));
  answer = Call(token);
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.body, R"({"msg":"登录授权已过期"})");
  EXPECT_EQ(handled_.load(), 2);
}

TEST_F(GateTest, ConcurrentFirstRequestsFetchTheUserOnce) {
  const auto token = env_->SignIn("u-7", 500);
  env_->accounts().SetFault("/user", {.delay = std::chrono::milliseconds(300)});
  auto first = std::async(std::launch::async, [&] { return Call(token); });
  auto second = std::async(std::launch::async, [&] { return Call(token); });
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(second.get().status, 200);
  EXPECT_EQ(env_->accounts().Calls("/user"), 1);
  EXPECT_EQ(handled_.load(), 2);
  EXPECT_EQ(Call(token).status, 200);
  EXPECT_EQ(env_->accounts().Calls("/user"), 1) << "the known token passes without a fetch";
  auto rows = env_->Store()->Query("SELECT id, balance, token FROM users", {});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows->front()[0]), "u-7");
  EXPECT_EQ(std::get<std::int64_t>(rows->front()[1]), 500);
  EXPECT_EQ(std::get<std::string>(rows->front()[2]), token) << "the token sent, not the server's";
}

TEST_F(GateTest, AnotherUsersTokenReplacesTheUserBeforeItsHandler) {
  const auto a = env_->SignIn("user-a", 10);
  const auto b = env_->SignIn("user-b", 20);
  EXPECT_EQ(Call(a).body, R"({"userId":"user-a","roleId":"888","claimsName":"name-user-a","globalUser":"user-a"})");
  EXPECT_EQ(Call(b).body, R"({"userId":"user-b","roleId":"888","claimsName":"name-user-b","globalUser":"user-b"})");
  EXPECT_EQ(env_->session().User()->balance.load(), 20);
  EXPECT_EQ(Call(a).body, R"({"userId":"user-a","roleId":"888","claimsName":"name-user-a","globalUser":"user-a"})");
  EXPECT_EQ(env_->accounts().Calls("/user"), 3);
}

TEST_F(GateTest, AccountServerFailuresRefuseTheRequest) {
  const auto token = env_->SignIn("u-2", 10);
  struct Case {
    const char* name;
    sandbox::Fault fault;
  };
  const Case cases[] = {
      {"500", {.status = 500}},
      {"404", {.status = 404}},
      {"not JSON", {.garbage = true}},
      {"hang past the call limit", {.delay = std::chrono::milliseconds(5000)}},
  };
  for (const auto& c : cases) {
    env_->accounts().SetFault("/user", c.fault);
    const auto started = std::chrono::steady_clock::now();
    auto answer = Call(token);
    EXPECT_EQ(answer.status, 401) << c.name;
    EXPECT_EQ(answer.body, "\"未登陆\"") << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.name;
  }
  env_->accounts().ClearFaults();
  EXPECT_EQ(handled_.load(), 0);
  EXPECT_EQ(env_->session().User(), nullptr);

  // A user record with an empty id counts as no user.
  env_->accounts().AddUser({.id = "", .name = "ghost"});
  EXPECT_EQ(Call(env_->accounts().IssueToken("")).body, "\"未登陆\"");
  EXPECT_EQ(Call(token).status, 200) << "the server recovered";
}

TEST_F(GateTest, UserThatCannotBeStoredIsRefused) {
  const auto token = env_->SignIn("u-3", 10);
  ASSERT_TRUE(env_->Store()->DropTable(store::UserRecord().table).ok());
  auto answer = Call(token);
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.body, "\"系统内部错误，请联系客服\"");
  EXPECT_EQ(handled_.load(), 0);
  ASSERT_NE(env_->session().User(), nullptr);
  EXPECT_EQ(env_->session().User()->id, "u-3") << "the fetched user is already in place";
}
