#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/account/jwt_auth.hpp"
#include "app/translate/trans.hpp"

#include "app/billing/bill_service.hpp"
#include "app/billing/sync_bills.hpp"
#include "app/startup/routes.hpp"
#include "app/translate/init_channel_code.hpp"
#include "app/web/web_front.hpp"
#include "providers/worker.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/test_server.hpp"
#include "token.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// The real API routes over loopback HTTP, the sandbox peers, a signed-in user
// with a balance, the code tables loaded, and short deadlines.
class TransApi : public testing::Test {
 protected:
  TransApi()
      : env_([](config::Settings& s) {
          s.textDeadline = 1000ms;
          s.imageDeadline = 1000ms;
        }) {}
  void SetUp() override {
    token_ = env_.SignIn("u-1", 100000);
    ASSERT_TRUE(env_.LoadCodes());
    env_.services().Route(router_);
    server_ = std::make_unique<TestServer>(router_);
  }
  void TearDown() override { server_.reset(); }

  HttpAnswer Post(const std::string& path, const json& body) {
    return Send({.method = "POST",
                 .url = server_->Url("/api/v1/trans/" + path),
                 .headers = {"x-token: " + token_, "Content-Type: application/json"},
                 .body = body.dump()});
  }
  std::vector<store::BillLog> Bills() {
    auto rows = env_.Store()->Find(store::BillLogRecord(), {});
    return rows ? *rows : std::vector<store::BillLog>{};
  }
  sandbox::RelayServer& Relay() { return env_.relay(); }

  AppEnv env_;
  std::string token_;
  http::Router router_;
  std::unique_ptr<TestServer> server_;
};

json Text(const std::string& channel, const std::string& from, const std::string& to, const std::string& text,
          bool confirm = false) {
  return {{"channel", channel}, {"from", from}, {"to", to}, {"text", text}, {"app", "wa"}, {"sendConfirm", confirm}};
}

}  // namespace

// Two accounts signed in by turns: each request is checked and charged
// against the user it was admitted with, never the one signed in meanwhile.
TEST_F(TransApi, AlternatingAccountsNeverSeeEachOthersBalance) {
  const std::string rich = token_, broke = env_.SignIn("u-2", 0);
  std::atomic<int> richRefused = 0, brokeServed = 0;
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        const bool asRich = (i + t) % 2 == 0;
        auto answer = Send({.method = "POST",
                            .url = server_->Url("/api/v1/trans/text"),
                            .headers = {"x-token: " + (asRich ? rich : broke), "Content-Type: application/json"},
                            .body = Text("google", "en", "zh-CN", "hi").dump()});
        if (asRich && answer.status != 200) ++richRefused;
        if (!asRich && answer.status != 403) ++brokeServed;
      }
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(richRefused.load(), 0);
  EXPECT_EQ(brokeServed.load(), 0);
  const auto bills = Bills();
  EXPECT_EQ(bills.size(), 24u);
  for (const auto& bill : bills) EXPECT_EQ(bill.UserID, "u-1");
}

// The moment of the race, held open: a request of the account with no balance
// has passed the gate when the other account signs in; it is still checked
// against its own balance.
TEST_F(TransApi, ARequestKeepsTheUserItWasAdmittedWith) {
  const std::string rich = token_, broke = env_.SignIn("u-2", 0);
  std::atomic<bool> holdBroke = false;
  http::Router router;
  http::RouteTable table;
  table.Handle("POST", "/text",
               {app::account::JWTAuth(env_.session(), *env_.Store(), env_.services().clock, env_.settings().signingKey),
                [&](http::Context& ctx) {
                  if (holdBroke && ctx.request.headers.Get("x-token") == broke)
                    for (int i = 0; i < 500 && env_.session().User()->token != rich; ++i)
                      std::this_thread::sleep_for(10ms);
                  app::translate::TextTrans(env_.services().text, ctx);
                }});
  router.Publish(std::move(table));
  TestServer server(router);
  auto post = [&](const std::string& token) {
    return Send({.method = "POST",
                 .url = server.Url("/text"),
                 .headers = {"x-token: " + token, "Content-Type: application/json"},
                 .body = Text("google", "en", "zh-CN", "hi").dump()});
  };
  ASSERT_EQ(post(broke).status, 403);  // signs the broke account in
  holdBroke = true;
  auto held = std::async(std::launch::async, [&] { return post(broke); });  // passes the gate, then waits
  EXPECT_EQ(post(rich).status, 200);                                        // signs the rich account in meanwhile
  EXPECT_EQ(held.get().status, 403) << "checked against its own balance, not the rich account's";
  const auto bills = Bills();
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].UserID, "u-1");
}

// Each route takes the body the desktop client sends it and no more; the
// limit is known from the header, so nothing beyond it is read.
TEST_F(TransApi, EachRouteTakesTheBodyItNeeds) {
  http::Router router;
  router.Publish(app::web::BuildWebFront({}));
  env_.services().Route(router);
  TestServer server(router);
  struct Case {
    const char* method;
    const char* path;
    std::size_t length;
    bool refused;
  };
  constexpr std::size_t kMiB = 1024 * 1024;
  const Case cases[] = {
      {"POST", "/api/v1/trans/text", 1 * kMiB, false},
      {"POST", "/api/v1/trans/text", 1 * kMiB + 1, true},
      {"POST", "/api/v1/trans/batch", 4 * kMiB, false},
      {"POST", "/api/v1/trans/batch", 4 * kMiB + 1, true},
      {"POST", "/api/v1/trans/ai", 1 * kMiB + 1, true},
      {"POST", "/api/v1/trans/init", 64 * 1024 + 1, true},
      {"POST", "/api/v1/trans/notify", 57 * kMiB, true},
      {"POST", "/api/v1/trans/image", 72 * kMiB, false},
      {"POST", "/api/v1/trans/voice", 72 * kMiB, false},
      {"POST", "/api/v1/trans/voice", 72 * kMiB + 1, true},
      {"POST", "/nowhere", 70 * kMiB, true},
      {"POST", "/nowhere", 100, false},
      {"GET", "/api/hello", 1, true},
      {"GET", "/api/hello", 0, false},
  };
  for (const auto& c : cases) {
    // Only the header is sent: a refusal comes before any body byte.
    const auto answer = RawExchange(server.port(),
                                    std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                        std::to_string(c.length) + "\r\n\r\n",
                                    c.refused ? 3000 : 300);
    if (c.refused) EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << c.path << " " << c.length << ": " << answer;
    else EXPECT_EQ(answer.find("413"), std::string::npos) << c.path << " " << c.length << ": " << answer;
  }
  auto hello = Send({.method = "GET", .url = server.Url("/api/hello")});
  EXPECT_EQ(hello.status, 200) << "the server serves on";
}

// A gated request without a valid token is answered from its head: the
// client has sent a sliver of its declared body when the 401 arrives, the
// connection then closes, and nothing was charged to the body budget. A
// valid token still gets its body read.
TEST_F(TransApi, GatedRoutesRefuseABadTokenFromTheHead) {
  constexpr std::size_t kDeclared = 70 * 1024 * 1024, kSent = 64 * 1024;
  const std::string expired =
      sandbox::SignToken(R"({"alg":"HS256","typ":"JWT"})", R"({"ID":"u-1","exp":1000})", env_.settings().signingKey);
  // Sends the head of a POST to `path` declaring `length` bytes, with
  // `token` when not empty, and the first `sent` body bytes; then reads until
  // the server closes.
  auto exchange = [&](const std::string& path, const std::string& token, std::size_t length, std::size_t sent) {
    const int fd = Connect(server_->port());
    const std::string raw =
        "POST /api/v1/trans/" + path +
        " HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) + "\r\n" +
        (token.empty() ? "" : "x-token: " + token + "\r\n") + "\r\n" + std::string(sent, '{');
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    return ReadToClose(fd, 10);
  };
  struct Case {
    const char* path;
    std::size_t declared;
    std::string token;
    std::string body;
  };
  const Case cases[] = {
      {"image", kDeclared, "", R"({"msg":"请登录"})"},
      {"voice", kDeclared, "not.a.token", R"("未登陆")"},
      {"image", kDeclared, expired, R"({"msg":"登录授权已过期"})"},
      {"text", 1024 * 1024, "", R"({"msg":"请登录"})"},
      {"batch", 4 * 1024 * 1024, "x" + token_, R"("未登陆")"},
      {"ai", 1024 * 1024, "", R"({"msg":"请登录"})"},
      {"init", 64 * 1024, "", R"({"msg":"请登录"})"},
  };
  for (const auto& c : cases) {
    const auto answer = exchange(c.path, c.token, c.declared, std::min(kSent, c.declared / 2));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << c.path << ": " << answer.substr(0, 200);
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.path << ": " << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << c.path << ": " << answer;
    EXPECT_EQ(server_->Load().budgetHeld, 0u) << c.path << ": the body was charged to the budget";
  }
  // A valid token: the whole body is read and the handler answers.
  const std::string image = json{{"channel", "baidu"}, {"from", "en"}, {"to", "zh"}, {"format", "png"}}.dump();
  const auto admitted = Send({.method = "POST",
                              .url = server_->Url("/api/v1/trans/image"),
                              .headers = {"x-token: " + token_, "Content-Type: text/plain"},
                              .body = image});
  EXPECT_NE(admitted.status, 401) << admitted.body;
  EXPECT_NE(admitted.status, 0) << admitted.error;
  // The notification route has no gate: no token is no refusal.
  const auto notify = Send({.method = "POST", .url = server_->Url("/api/v1/trans/notify"), .body = "not json"});
  EXPECT_NE(notify.status, 401) << notify.body;
  EXPECT_NE(notify.status, 0) << notify.error;
}

TEST_F(TransApi, TextAnswers) {
  Relay().SetTranslation("你好", "hello there");
  struct Case {
    const char* name;
    json body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"relay answers", Text("youdao", "en", "zh-CHS", "hello"), 200, R"({"msg":"【中文】hello","second":"false"})"},
      {"emoji steers Youdao to the Baidu relay with Baidu codes", Text("youdao", "en", "ja", "hi 😀"), 200,
       R"({"msg":"[jp] hi 😀","second":"false"})"},
      {"google relay", Text("google", "auto", "zh-CN", "hi"), 200, R"({"msg":"【中文】hi","second":"false"})"},
      {"unsupported channel", Text("chatgpt", "en", "zh", "hi"), 400, R"({"msg":"加速模式下，不支持当前翻译渠道"})"},
      {"same languages", Text("baidu", "en", "en", "hi"), 400,
       R"({"msg":"翻译设置有误，'我的语言'和'对方的语言'不能一样，请检查。"})"},
      {"auto target", Text("baidu", "en", "AUTO", "hi"), 400,
       R"({"msg":"翻译设置有误，'对方的语言'不能为空，请检查。"})"},
      {"missing text",
       {{"channel", "baidu"}, {"to", "en"}},
       400,
       R"({"msg":"Key: 'TransTextForm.Text' Error:Field validation for 'Text' failed on the 'required' tag "})"},
      {"not JSON", "not json", 200, R"({"status":"请求参数异常"})"},
      {"Chinese target accepts Chinese", Text("baidu", "en", "zh", "x"), 200,
       R"({"msg":"【中文】x","second":"false"})"},
  };
  for (const auto& c : cases) {
    auto answer = c.body.is_string() ? Send({.method = "POST",
                                             .url = server_->Url("/api/v1/trans/text"),
                                             .headers = {"x-token: " + token_},
                                             .body = "not json"})
                                     : Post("text", c.body);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.body, c.answer) << c.name;
  }
  const auto steered = Relay().Requests()[1];
  EXPECT_EQ(steered.provider, "baidu");
  EXPECT_EQ(steered.body["targetLanguage"], "jp");
  const auto bills = Bills();
  ASSERT_EQ(bills.size(), 4u) << "one row per successful translation";
  EXPECT_EQ(bills[0].Channel, "youdao-proxy");
  EXPECT_EQ(bills[0].Length, 5);
  EXPECT_EQ(bills[0].Status, "success");
  EXPECT_EQ(bills[0].UserID, "u-1");
  EXPECT_EQ(bills[0].App, "wa");
  EXPECT_EQ(bills[1].Length, 4) << "code points, the emoji counts one";
  EXPECT_EQ(env_.session().User()->balance.load(), 100000) << "the server's figure, until the settlement";
  EXPECT_EQ(env_.services().backlog.Waiting("u-1"), 5 + 4 + 2 + 1) << "what waits counts against it";
}

TEST_F(TransApi, FallbackAndChineseCheck) {
  // The Youdao relay fails: Baidu direct answers with Baidu's codes.
  Relay().SetFault("/youdao", {.status = 500});
  auto answer = Post("text", Text("youdao", "en", "zh-CHS", "hello"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"msg\":\"【中文】hello\\n\",\"second\":\"true\"}");
  ASSERT_EQ(Bills().size(), 1u) << "the failed attempt is not billed";
  EXPECT_EQ(Bills()[0].Channel, "baidu");
  EXPECT_EQ(Bills()[0].To, "zh");
  Relay().ClearFaults();

  // A Japanese result with Han characters is retranslated on Youdao.
  answer = Post("text", Text("baidu", "zh", "jp", "你好"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"msg":"[ja] 你好","second":"true"})");
  ASSERT_EQ(Bills().size(), 3u) << "the first result was billed too";
  EXPECT_EQ(Bills()[1].Channel, "baidu-proxy");
  EXPECT_EQ(Bills()[2].Channel, "youdao");

  // No fallback codes: the first error with the first status.
  Relay().SetFault("/google", {.status = 500});
  answer = Post("text", Text("google", "xx", "yy", "hello"));
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, R"({"msg":"请求过于频繁，请稍后再试"})");
}

TEST_F(TransApi, BackTranslation) {
  Relay().SetTranslation("嗨", "ok");
  auto answer = Post("text", Text("youdao", "zh-CHS", "en", "嗨", true));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"cfmMsg":"【中文】ok","msg":"ok","second":"false"})");
  auto bills = Bills();
  ASSERT_EQ(bills.size(), 2u);
  EXPECT_EQ(bills[1].Channel, "youdao-confirm");
  EXPECT_EQ(bills[1].Length, 0) << "back-translation is free";
  EXPECT_EQ(bills[1].From, "en");
  EXPECT_EQ(bills[1].To, "zh-CHS");

  // A longer result goes to DeepL; when DeepL fails the answer has no cfmMsg.
  Relay().SetTranslation("你好", "hello there");
  env_.providers().SetFault("/deepl-free/v2/translate", {.status = 500});
  answer = Post("text", Text("baidu", "zh", "en", "你好", true));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"msg":"hello there","second":"false"})");
}

TEST_F(TransApi, BusyBalanceAndDeadline) {
  // A balance that covers what waits: the busy check answers, not the gate.
  token_ = env_.SignIn("u-1", 1'000'000);
  store::BillLog pending;
  pending.UserID = "u-1";
  pending.Status = "success";
  pending.Length = 100000;
  ASSERT_TRUE(env_.Bills().Save(pending).ok());
  auto answer = Post("text", Text("baidu", "en", "zh", "x"));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"msg":"翻译服务繁忙, 请稍后再试"})");
  ASSERT_TRUE(env_.Bills().BatchDeleteBill({pending}).ok());

  // A slow relay: 408 for that attempt after the deadline, then the fallback.
  Relay().SetFault("/youdao", {.delay = 3000ms});
  const auto started = std::chrono::steady_clock::now();
  answer = Post("text", Text("youdao", "en", "zh-CHS", "slow"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"msg\":\"【中文】slow\\n\",\"second\":\"true\"}");
  Relay().ClearFaults();
  ASSERT_TRUE(env_.services().workers.WaitIdle(10s)) << "the late attempt's worker ended";
  ASSERT_EQ(Bills().size(), 1u) << "the late relay result is dropped, not billed";
  EXPECT_EQ(Bills()[0].Channel, "baidu");

  // Balance too low on the server as well: 403 without fallback.
  env_.session().User()->balance.store(2);
  env_.accounts().AddUser({.id = "u-1", .name = "name-u-1", .balance = 2});
  answer = Post("text", Text("youdao", "en", "zh-CHS", "hello"));
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body, R"({"msg":"余额不足，请充值后继续使用"})");
}

TEST_F(TransApi, Batch) {
  struct Case {
    const char* name;
    json body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"send only",
       {{"channel", "baidu"}, {"app", "wa"}, {"send", {{"from", "en"}, {"to", "zh"}, {"texts", {"a", "bb"}}}}},
       200,
       R"({"receive":[],"send":["【中文】a","【中文】bb"]})"},
      {"neither half", {{"channel", "baidu"}}, 200, R"({"receive":[],"send":[]})"},
      {"both halves",
       {{"channel", "youdao"},
        {"send", {{"from", "zh-CHS"}, {"to", "en"}, {"texts", {"x"}}}},
        {"receive", {{"from", "en"}, {"to", "zh-CHS"}, {"texts", {"y 😀"}}}}},
       200,
       R"({"receive":["【中文】y "],"send":["[en] x"]})"},
      {"half without texts",
       {{"channel", "baidu"}, {"send", {{"from", "en"}, {"to", "zh"}}}},
       400,
       R"({"msg":"Key: 'BatchTransTextForm.Send.Texts' Error:Field validation for 'Texts' failed on the 'required' tag "})"},
  };
  for (const auto& c : cases) {
    auto answer = Post("batch", c.body);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.body, c.answer) << c.name;
  }
  auto bills = Bills();
  ASSERT_EQ(bills.size(), 3u);
  EXPECT_EQ(bills[0].Origin, "a//\nbb//\n");
  EXPECT_EQ(bills[0].Length, 3);
  EXPECT_EQ(bills[0].From, "batch-auto");
  EXPECT_EQ(bills[0].To, "batch");
  EXPECT_EQ(bills[0].Result, "【中文】a//\n【中文】bb");
  EXPECT_EQ(bills[1].Length, 0);
  EXPECT_EQ(bills[1].Result, "");
  EXPECT_EQ(bills[2].Result, "[en] x【中文】y ") << "the halves follow each other without separator";

  // Two failures on the send half leave one call for the receive half.
  env_.providers().QueueErrors("/baidu/api/trans/vip/translate", {"58000", "58000", "", "58001"});
  auto answer = Post("batch", {{"channel", "baidu"},
                               {"send", {{"from", "en"}, {"to", "zh"}, {"texts", {"a"}}}},
                               {"receive", {{"from", "zh"}, {"to", "en"}, {"texts", {"b"}}}}});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"msg":"翻译失败，错误码： 58001"})");
  EXPECT_EQ(Bills().back().Status, "failed");

  env_.session().User()->balance.store(1);
  env_.accounts().AddUser({.id = "u-1", .name = "name-u-1", .balance = 1});
  answer = Post("batch", {{"channel", "baidu"}, {"send", {{"from", "en"}, {"to", "zh"}, {"texts", {"abc"}}}}});
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body, R"({"msg":"余额不足,请充值后继续使用"})");
  EXPECT_EQ(Bills().back().Result, "余额不足");
  EXPECT_EQ(Bills().back().Status, "failed");
}

TEST_F(TransApi, Image) {
  const std::string file = "aW1hZ2UtYnl0ZXM=";  // "image-bytes"
  auto image = [&](const std::string& channel, const std::string& from, const std::string& to) {
    return Post("image", {{"channel", channel}, {"from", from}, {"to", to}, {"format", "png"}, {"file", file}});
  };
  auto answer = image("deepl", "EN", "ZH");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"image":"rendered:16"})");
  auto bills = Bills();
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(bills[0].Channel, "deepl");
  EXPECT_EQ(bills[0].From, "EN");
  EXPECT_EQ(bills[0].Length, 200);
  EXPECT_EQ(bills[0].Origin, "图片");
  EXPECT_EQ(bills[0].Result, "翻译成功");
  EXPECT_EQ(env_.session().User()->balance.load(), 100000) << "the server's figure, until the settlement";
  EXPECT_EQ(env_.services().backlog.Waiting("u-1"), 200) << "the flat charge waits like any other";
  const auto youdaoForm = env_.providers().Requests().back().body;
  EXPECT_NE(youdaoForm.find("from=en"), std::string::npos);
  EXPECT_NE(youdaoForm.find("to=zh-CHS"), std::string::npos);

  answer = image("baidu", "auto", "zh");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body)["sumSrc"], "picture of 11 bytes");
  EXPECT_NE(env_.providers().Requests().back().body.find("auto"), std::string::npos);

  struct Case {
    const char* name;
    std::string channel, from;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"auto converted for other channels", "google", "auto", 403, R"({"msg":"语种不支持"})"},
  };
  for (const auto& c : cases) {
    answer = image(c.channel, c.from, "zh-CN");
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.body, c.answer) << c.name;
  }
  env_.providers().QueueErrors("/youdao/ocrtransapi", {"411"});
  answer = image("youdao", "en", "zh-CHS");
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body, R"({"msg":"请求过于频繁，请稍后再试"})");
  answer = Send({.method = "POST",
                 .url = server_->Url("/api/v1/trans/image"),
                 .headers = {"x-token: " + token_},
                 .body = R"({"channel":"baidu","from":"en","to":"zh","format":"png","file":"%%%"})"});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "参数错误");
  EXPECT_EQ(answer.headers["content-type"].rfind("text/plain", 0), 0u);
  env_.providers().SetFault("/youdao/ocrtransapi", {.delay = 3000ms});
  answer = image("youdao", "en", "zh-CHS");
  EXPECT_EQ(answer.status, 408);
  EXPECT_EQ(answer.body, R"({"msg":"请求超时，请稍后再试或更换翻译渠道"})");
  EXPECT_EQ(Bills().size(), 2u);

  env_.services().codes.Set(nullptr);
  answer = image("baidu", "en", "zh");
  EXPECT_EQ(answer.body, R"({"msg":"语种不支持"})") << "no code tables yet";
  env_.session().User()->balance.store(150);
  env_.accounts().AddUser({.id = "u-1", .name = "name-u-1", .balance = 150});
  answer = image("baidu", "en", "zh");
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body, R"({"msg":"余额不足，请充值后继续使用"})");
}

// The bill's delay is the channel's time: it leaves out the key fetch that
// creating the channel client may wait for.
TEST_F(TransApi, BillDelayLeavesOutTheFirstKeyFetch) {
  const int fetches = env_.accounts().Calls("/trans/keys");
  env_.accounts().SetFault("/trans/keys", {.delay = 2s, .times = 1});
  auto answer = Post("batch", {{"channel", "deepl"}, {"send", {{"from", "EN"}, {"to", "ZH"}, {"texts", {"a"}}}}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  ASSERT_GT(env_.accounts().Calls("/trans/keys"), fetches) << "the channel client was created by this request";
  const auto bills = Bills();
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_LT(bills[0].Delay, 2000);
}

// A token without an "ID" claim: its rows carry the user's own id, the owner
// the settlement sends the signed-in user's rows for.
TEST_F(TransApi, BillsOfATokenWithoutAnIdClaimAreSettled) {
  env_.accounts().AddUser({.id = "u-7", .name = "seven", .balance = 1000});
  token_ = sandbox::SignToken(R"({"alg":"HS256","typ":"JWT"})", R"({"sub":"u-7","Name":"seven","AuthorityID":"888"})",
                              env_.settings().signingKey);
  auto answer = Post("text", Text("baidu", "en", "zh", "hello"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  ASSERT_EQ(Bills().size(), 1u);
  EXPECT_EQ(Bills()[0].UserID, "u-7");
  (void)app::billing::BillSettlement(*env_.Store(), env_.services().bills, env_.session()).SyncBills();
  EXPECT_TRUE(Bills().empty()) << "the next pass settled the row";
  EXPECT_EQ(env_.accounts().Bills().size(), 1u);
  EXPECT_EQ(env_.accounts().ForeignBillRows(), 0);
}
