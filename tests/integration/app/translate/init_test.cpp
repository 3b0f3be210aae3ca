#include <gtest/gtest.h>

#include <thread>

#include "app/startup/routes.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/trans_init.hpp"
#include "platform/notify.hpp"
#include "providers/baidu/baidu_client.hpp"
#include "providers/registry.hpp"
#include "providers/youdao/youdao_client.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/test_server.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// Records what it was asked to show, or fails.
class FakeNotifier : public platform::Notifier {
 public:
  utils::Status Notify(const std::string& t, const std::string& m, const std::string& i) override {
    return Record("notify", t, m, i);
  }
  utils::Status Alert(const std::string& t, const std::string& m, const std::string& i) override {
    return Record("alert", t, m, i);
  }
  std::vector<std::string> shown;
  bool fail = false;

 private:
  utils::Status Record(const std::string& kind, const std::string& t, const std::string& m, const std::string& i) {
    if (fail) return utils::Error{"no notification service"};
    shown.push_back(kind + "|" + t + "|" + m + "|" + i);
    return {};
  }
};

class InitApi : public testing::Test {
 protected:
  InitApi() : env_([](config::Settings& s) { s.probeDeadline = 500ms; }) {}
  void SetUp() override {
    env_.accounts().AddUser({.id = "u-1", .name = "amy", .balance = 1000, .mixed = 1});
    token_ = env_.accounts().IssueToken("u-1");
    env_.services().Route(router_);
    server_ = std::make_unique<TestServer>(router_);
  }
  HttpAnswer Post(const std::string& path, const std::string& body, bool gated = true) {
    std::vector<std::string> headers{"Content-Type: application/json"};
    if (gated) headers.push_back("x-token: " + token_);
    return Send({.method = "POST", .url = server_->Url("/api/v1/trans/" + path), .headers = headers, .body = body});
  }
  std::string Init() { return json{{"baseUrl", env_.AccountUrl()}}.dump(); }

  AppEnv env_;
  std::string token_;
  http::Router router_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace

TEST_F(InitApi, ProbesLoadTablesAndRefreshKeys) {
  // The same sandbox under another host name: the request's base URL is used
  // from now on.
  std::string other = env_.AccountUrl();
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  auto answer = Post("init", json{{"baseUrl", other}}.dump());
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto body = json::parse(answer.body);
  EXPECT_EQ(body["msg"], "success");
  std::vector<std::string> channels = body["channels"];
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(channels, (std::vector<std::string>{"baidu", "deepl", "google", "youdao"}));
  EXPECT_EQ(env_.session().BaseUrl(), other);
  EXPECT_EQ(env_.services().codes.Convert("youdao", "zh-CHS", "baidu"), "zh") << "code tables loaded";
  // The background refresh reaches the direct Baidu and Youdao clients (the
  // registry's once-guards make these lookups safe beside it).
  EXPECT_TRUE(dynamic_cast<providers::youdao::TransYouDaoClient&>(env_.services().channels.NewTranslators("youdao"))
                  .CurrentKey());
  EXPECT_TRUE(
      dynamic_cast<providers::baidu::TransBaiduClient&>(env_.services().channels.NewTranslators("baidu")).CurrentKey());
  EXPECT_EQ(env_.relay().Requests().size(), 3u) << "three relay probes, no bill";
}

TEST_F(InitApi, SlowOrFailingProbes) {
  env_.providers().SetFault("/deepl-free/v2/translate", {.delay = 3000ms});
  auto answer = Post("init", Init());
  ASSERT_EQ(answer.status, 200);
  std::vector<std::string> channels = json::parse(answer.body)["channels"];
  EXPECT_EQ(std::find(channels.begin(), channels.end(), "deepl"), channels.end()) << "the slow probe is left out";
  EXPECT_EQ(channels.size(), 3u);

  for (const char* relay : {"/youdao", "/baidu", "/google"}) env_.relay().SetFault(relay, {.status = 500});
  env_.providers().SetFault("/deepl-free/v2/translate", {.status = 500});
  answer = Post("init", Init());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"channels":null,"msg":"success"})");
}

TEST_F(InitApi, Refusals) {
  auto answer = Post("init", "{}");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body,
            R"({"msg":"Key: 'InitForm.BaseUrl' Error:Field validation for 'BaseUrl' failed on the 'required' tag"})");
  const auto before = env_.session().BaseUrl();

  env_.accounts().SetFault("/trans/chcode", {.status = 404});
  answer = Post("init", Init());
  EXPECT_EQ(answer.status, 0) << "the request ends without an answer";
  env_.accounts().ClearFaults();

  {  // the same user, signed in with mixed use off
    const auto user = env_.session().User();
    utils::Lock hold(user->lock);
    auto record = std::make_shared<store::User>(user->Record());
    record->Mixed = 0;
    env_.session().SetUser(record, user->claimsId);
  }
  answer = Post("init", json{{"baseUrl", "http://elsewhere/api/v1"}}.dump());
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"msg":"请检查用户设置"})");
  EXPECT_NE(env_.session().BaseUrl(), "http://elsewhere/api/v1");

  env_.session().SetUser(nullptr);
  http::Request request;
  http::Context ctx(request, {}, "");
  app::translate::InitTrans(env_.services().init, ctx);
  EXPECT_EQ(ctx.response.status, 500);
  EXPECT_EQ(ctx.response.body, R"({"msg":"请先登录"})");
}

TEST_F(InitApi, AICompletionAndNotifications) {
  struct Case {
    const char* body;
    int status;
    std::string answer;
  };
  const Case ai[] = {{R"({"type":0,"texts":[]})", 400, R"({"msg":"参数错误"})"},
                     {R"({"type":1,"texts":[]})", 200, ""},
                     {R"({"type":1})", 400, R"({"msg":"参数错误"})"}};
  for (const auto& c : ai) {
    auto answer = Post("ai", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.body;
  }

  FakeNotifier fake;
  env_.SetNotifier(&fake);
  const Case notify[] = {
      {R"({"title":"t","content":"c","icon":"/i.png","type":"notify"})", 200, R"({"msg":"success"})"},
      {R"({"title":"t","content":"c","type":"alert"})", 200, R"({"msg":"success"})"},
      {R"({"title":"t","content":"c"})", 200, R"({"msg":"success"})"},
      {R"({"title":"","content":"c"})", 400, R"({"msg":"参数错误"})"},
  };
  for (const auto& c : notify) {
    auto answer = Post("notify", c.body, false);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.body;
  }
  EXPECT_EQ(fake.shown, (std::vector<std::string>{"notify|t|c|/i.png", "alert|t|c|", "alert|t|c|"}));
  fake.fail = true;
  auto answer = Post("notify", R"({"title":"t","content":"c"})", false);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"msg":"通知出错"})");
  env_.SetNotifier(&platform::DesktopNotifier());
}
