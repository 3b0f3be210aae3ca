/*
 * Drives the translation channels from key lookup to HTTP request and back. A registry turns a
 * channel name into a client, the client takes its key from the account server, and a relay client
 * finds its address in that key's comment. Tests prepare keys, faults or scripted answers first,
 * then translate and look at the result and at what the peer received. A client keeps its key
 * until Refresh, so key changes must come before its first use or be followed by a Refresh. The
 * sandbox plays the usual peers, and a stub server gives the unusual answers.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/account/user_service.hpp"
#include "app/translate/code_tables.hpp"
#include "app/translate/init_channel_code.hpp"
#include "logging/logger.hpp"
#include "providers/baidu/baidu_client.hpp"
#include "providers/channels.hpp"
#include "providers/deepl/deepl_client.hpp"
#include "providers/openai/gpt_client.hpp"
#include "providers/registry.hpp"
#include "providers/relay/relay_client.hpp"
#include "providers/trans_keys_service.hpp"
#include "providers/youdao/youdao_client.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/test_server.hpp"
#include "support/threads.hpp"
#include "utils/encrypt/aes.hpp"
#include "utils/encrypt/base64.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

// A signed-in user against the sandbox, and a scripted peer for answers the
// sandbox does not give (odd relay answers, odd key replies).
class ChannelsTest : public testing::Test {
 protected:
  void SetUp() override {
    token_ = env_.SignIn("u-1", 1000);
    // Signing in yields only a token. The session needs the user's record too, so it is fetched
    // with that token and stored before any channel is used.
    env_.session().SetUser(app::account::UserService(*env_.Store(), env_.session().Link()).SyncUserInfo(token_));
    http::RouteTable table;
    table.Handle("POST", "/relay", {[this](http::Context& ctx) {
                   std::lock_guard hold(lock_);
                   seen_.push_back(ctx.request);
                   // Each request uses up one scripted answer, first in first out, and an empty
                   // script gives a plain success. Recording the request and taking its answer
                   // happen under one lock, so the two lists stay in step.
                   const auto body =
                       script_.empty() ? std::string(R"({"code":1,"data":{"text":"ok"}})") : script_.front();
                   if (!script_.empty()) script_.erase(script_.begin());
                   ctx.Data(200, "application/json", body);
                 }});
    table.Handle("GET", "/api/v1/trans/keys", {[this](http::Context& ctx) {
                   std::lock_guard hold(lock_);
                   ctx.Data(200, "application/json", keysReply_);
                 }});
    // Key reports land in the same list as relay requests. The key list route above records
    // nothing, so fetching keys doesn't change what Seen() returns.
    table.Handle("POST", "/api/v1/trans/key", {[this](http::Context& ctx) {
                   std::lock_guard hold(lock_);
                   seen_.push_back(ctx.request);
                   ctx.Data(200, "application/json", "{}");
                 }});
    // The routes are published before the server starts, so its first request already finds them.
    router_.Publish(std::move(table));
    stub_ = std::make_unique<TestServer>(router_);
  }

  // Points a relay channel's key at the scripted peer.
  void UseStubRelay(const std::string& channel) {
    // The sandbox's own key has to go first, or the channel would have two to choose from. A
    // client that already exists goes on using its old key until it is refreshed.
    env_.accounts().RemoveKeys(channel);
    // A relay key carries two things: the token in appKey and the address as JSON in the comment.
    // The client joins them, here to /relay?token=stub-token.
    env_.accounts().AddKey(
        {.channel = channel, .appKey = "stub-token", .comment = R"({"url":")" + stub_->Url("/relay") + R"("})"});
  }
  // Replaces the script instead of adding to it, so answers left over from an earlier step are
  // dropped.
  void Script(std::vector<std::string> bodies) {
    std::lock_guard hold(lock_);
    script_ = std::move(bodies);
  }
  // Returns a copy made under the lock, so a test can read it while the server goes on recording.
  std::vector<http::Request> Seen() {
    std::lock_guard hold(lock_);
    return seen_;
  }

  AppEnv env_;
  std::string token_;
  http::Router router_;
  // Declared after router_, so the server is destroyed before the router it was given.
  std::unique_ptr<TestServer> stub_;
  std::mutex lock_;  // guards the script and what the stub saw
  std::vector<std::string> script_;
  std::vector<http::Request> seen_;
  std::string keysReply_ = R"({"msg":"ok"})";
};

const providers::CallBounds kNoDeadline{};

// Folds success and failure into one string, which lets a table of cases hold a single expected
// value. An empty translation gives "" and so stays distinct from a failure, which starts with
// "error: ".
std::string Translate(providers::Translator& t, const std::string& text, const std::string& from, const std::string& to,
                      const providers::CallBounds& bounds = kNoDeadline) {
  auto r = t.Translate({.text = text, .from = from, .to = to, .bounds = bounds});
  return r ? *r : "error: " + r.error().message;
}

}  // namespace

TEST_F(ChannelsTest, CodeTablesLoadReplaceAndFailWithoutAnswer) {
  ASSERT_TRUE(env_.LoadCodes());
  // The arguments are the source channel, its code and the target channel: zh-CHS of one becomes
  // zh of the other.
  EXPECT_EQ(env_.services().codes.Convert("youdao-proxy", "zh-CHS", "baidu"), "zh");
  EXPECT_EQ(env_.services().codes.Convert("baidu-image", "kor", "youdao-image"), "ko");

  // The account server now refuses the code tables, so loading fails. It must not empty the tables
  // already in place.
  env_.accounts().SetFault("/trans/chcode", {.status = 404});
  EXPECT_FALSE(env_.LoadCodes());
  EXPECT_EQ(env_.services().codes.Convert("youdao-proxy", "zh-CHS", "baidu"), "zh") << "previous tables stay";

  // Through HTTP the failure ends the request without any answer.
  http::Router router;
  http::RouteTable table;
  // Aborting the context closes the exchange without a response. The client side reports that as
  // status 0, which no real answer has.
  table.Handle("POST", "/init", {[this](http::Context& ctx) {
                 if (!env_.LoadCodes()) ctx.Abort();
               }});
  router.Publish(std::move(table));
  TestServer server(router);
  EXPECT_EQ(Send({.method = "POST", .url = server.Url("/init"), .body = "{}"}).status, 0);
  // Without this the loads below would fail too, and the old tables would still answer.
  env_.accounts().ClearFaults();

  // The first argument holds the names and is null here, so a code has no way to reach the second
  // table, although that one is filled.
  env_.accounts().SetCodes(json(), {{"Klingon", {{"baidu", "tlh"}}}});
  ASSERT_TRUE(env_.LoadCodes());
  EXPECT_EQ(env_.services().codes.Convert("youdao", "zh-CHS", "baidu"), "") << "no names: nothing converts";
  // A conversion takes two lookups. Channel and code are joined to "youdaotlh", which gives
  // "Klingon"; that entry then gives "tlh" for the target channel.
  env_.accounts().SetCodes({{"youdaotlh", "Klingon"}}, {{"Klingon", {{"baidu", "tlh"}}}});
  ASSERT_TRUE(env_.LoadCodes());
  EXPECT_EQ(env_.services().codes.Convert("youdao", "tlh", "baidu"), "tlh");
  // A successful load replaces the tables as a whole and does not merge, so a pair that worked at
  // the start of this test now gives "".
  EXPECT_EQ(env_.services().codes.Convert("youdao-proxy", "zh-CHS", "baidu"), "") << "the first load is gone";
}

TEST_F(ChannelsTest, KeyServiceDecryptsAndNeverLogsKeys) {
  testsupport::TempDir logs;
  auto file = std::make_unique<logging::RotatingFile>(logs / "app.log", 1 << 20, std::chrono::hours(24));
  // The second logger is the one that writes to the file. Its level is Debug so that detailed
  // lines are searched for secrets as well.
  logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                   std::make_shared<logging::Logger>(logging::LoggerOptions{
                       .level = logging::Level::Debug, .file = std::move(file), .toStderr = false}));
  env_.accounts().RemoveKeys("baidu");
  env_.accounts().AddKey({.channel = "baidu",
                          .appId = "20150630000001",
                          .appKey = "very-secret-baidu-key",
                          .characterLimit = 2000000,
                          .comment = "plain comment"});
  auto keys = providers::TransKeysService(env_.session().Link()).SyncKeys("baidu", token_, 1);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].AppId, "20150630000001");
  EXPECT_EQ(keys[0].AppKey, "very-secret-baidu-key");
  EXPECT_EQ(keys[0].CharacterLimit, 2000000);
  EXPECT_EQ(keys[0].Comment, "plain comment");
  EXPECT_TRUE(keys[0].CreateAt.IsZero()) << "times stay zero";
  // Read before the plain loggers are put back, and they are put back before `logs` is destroyed,
  // so the file logger doesn't outlive its directory.
  const auto log = ReadFile(logs / "app.log");
  logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                   std::make_shared<logging::Logger>(logging::LoggerOptions{}));
  EXPECT_NE(log.find("同步翻译key: baidu"), std::string::npos) << log;
  // The returned keys appear as addresses, "[0x...", not as contents. This also shows that the
  // line was written at all, without which the search for secrets would prove nothing.
  EXPECT_NE(log.find("返回了翻译key: [0x"), std::string::npos) << log;
  for (const char* secret : {"very-secret-baidu-key", "20150630000001"}) EXPECT_EQ(log.find(secret), std::string::npos);

  EXPECT_TRUE(providers::TransKeysService(env_.session().Link()).SyncKeys("nobody", "not-a-token", 1).empty())
      << "401: empty";

  // Odd replies from a scripted account server.
  env_.session().SetBaseUrl(stub_->Url("/api/v1"));
  // A scripted reply has to be encrypted as the service expects it: AES in CBC mode with this
  // setting as both key and IV, then standard Base64.
  const std::string cipherKey = env_.settings().keyCipherKey;
  const auto id = utils::encrypt::Base64Encode(utils::encrypt::AesCbcEncrypt(cipherKey, cipherKey, "app-7"),
                                               utils::encrypt::Alphabet::Standard, true);
  struct Case {
    const char* name;
    std::string reply;
    std::size_t count;
  };
  // The first four replies hold no usable list and give no keys. In the last one a single field is
  // bad, and that must cost only this field: the row still counts, with its id intact.
  const Case cases[] = {
      {"data missing", R"({"msg":"ok"})", 0},
      {"data null", R"({"data":null})", 0},
      {"not JSON", "<html>", 0},
      {"data not a list", R"({"data":{}})", 0},
      {"bad Base64 key", R"({"data":[{"app_id":")" + id + R"(","app_key":"%%%"}]})", 1},
  };
  for (const auto& c : cases) {
    keysReply_ = c.reply;
    auto got = providers::TransKeysService(env_.session().Link()).SyncKeys("baidu", token_, 1);
    ASSERT_EQ(got.size(), c.count) << c.name;
    if (c.count) {
      EXPECT_EQ(got[0].AppId, "app-7") << "the id still decrypts";
      EXPECT_EQ(got[0].AppKey, "") << "an undecodable key becomes empty";
    }
  }

  // Key reports: nothing sent without a record; the body without a content type.
  EXPECT_TRUE(providers::TransKeysService(env_.session().Link()).UpdateKeyInfo(nullptr, token_).ok());
  // Holds after the five lookups above as well, because the stub does not record those.
  EXPECT_TRUE(Seen().empty());
  providers::TransKey report;
  report.Channel = "deepl";
  report.AppKey = "rejected-key";
  report.Status = 2;
  EXPECT_TRUE(providers::TransKeysService(env_.session().Link()).UpdateKeyInfo(&report, token_).ok());
  ASSERT_EQ(Seen().size(), 1u);
  // A copy is taken since Seen() returns a temporary list that ends with this statement.
  const auto sent = Seen()[0];
  EXPECT_FALSE(sent.headers.Has("Content-Type"));
  EXPECT_EQ(sent.headers.Get("x-token"), token_);
  auto body = json::parse(sent.body);
  EXPECT_EQ(body["app_key"], "rejected-key");
  EXPECT_EQ(body["status"], 2);
  // CreateAt was never set, and a zero time is still written out as year 1 instead of being
  // omitted.
  EXPECT_EQ(body["create_at"], "0001-01-01T00:00:00Z");

  // Back to the sandbox, because the fault below is set there and the stub would go on answering
  // 200.
  env_.session().SetBaseUrl(env_.AccountUrl());
  env_.accounts().SetFault("/trans/key", {.status = 403});
  auto refused = providers::TransKeysService(env_.session().Link()).UpdateKeyInfo(&report, token_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "403 Forbidden");
}

TEST_F(ChannelsTest, RegistryNamesAndOneClientPerRow) {
  // Clients are compared by address, because the registry must hand out the same object for equal
  // names and not just one of the same type.
  auto* yd = &env_.NewTranslators("youdao-proxy");
  struct Case {
    const char* name;
    providers::Translator* same;
  };
  // Names the registry doesn't know fall back to the youdao-proxy client. "Baidu" and "ChatGPT"
  // are among them, so matching is case-sensitive and a misspelt name translates through another
  // channel without an error.
  const Case sameAsYoudao[] = {{"youdao-confirm", yd}, {"", yd}, {"Baidu", yd}, {"xyz", yd}, {"ChatGPT", yd}};
  for (const auto& c : sameAsYoudao) EXPECT_EQ(&env_.NewTranslators(c.name), c.same) << c.name;
  EXPECT_EQ(&env_.NewTranslators("google"), &env_.NewTranslators("google-proxy"));
  EXPECT_NE(&env_.NewTranslators("google"), yd);
  EXPECT_NE(&env_.NewTranslators("baidu-proxy"), &env_.NewTranslators("deepl-proxy"));
  EXPECT_TRUE(dynamic_cast<providers::relay::BDProxyTransClient*>(&env_.NewTranslators("baidu-proxy")));
  EXPECT_TRUE(dynamic_cast<providers::relay::DeeplProxyTransClient*>(&env_.NewTranslators("deepl-proxy")));
  EXPECT_TRUE(dynamic_cast<providers::baidu::TransBaiduClient*>(&env_.NewTranslators("baidu")));
  EXPECT_TRUE(dynamic_cast<providers::youdao::TransYouDaoClient*>(&env_.NewTranslators("youdao")));
  // Here "deepl-confirm" selects the direct client, whereas "youdao-confirm" above ends at the
  // relay; the suffix has no common meaning.
  EXPECT_TRUE(dynamic_cast<providers::deepl::TransDeeplClient*>(&env_.NewTranslators("deepl-confirm")));
  EXPECT_TRUE(dynamic_cast<providers::openai::TransGPTClient*>(&env_.NewTranslators("chatgpt")));
  // These clients translate text only, and the request must fail with a fixed message instead of
  // sending the image as text.
  for (const char* name : {"youdao-proxy", "baidu-proxy", "deepl-proxy", "google"}) {
    auto image = env_.TranslateImage(name, {.format = "png", .image = "bytes", .from = "en", .to = "zh"});
    ASSERT_FALSE(image) << name;
    EXPECT_EQ(image.error().message, "暂不支持图片翻译");
  }
}

TEST_F(ChannelsTest, ConcurrentFirstCallsFetchOneKey) {
  // The delay keeps the first key fetch open long enough for the second call to arrive during it.
  // With an instant reply the calls could simply follow each other and the test would show nothing
  // about concurrency.
  env_.accounts().SetFault("/trans/keys", {.delay = 300ms});
  // Only the difference is checked, so fetches made before this point don't count.
  const int before = env_.accounts().Calls("/trans/keys");
  auto a = std::async(std::launch::async, [this] { return &env_.NewTranslators("baidu-proxy"); });
  auto b = std::async(std::launch::async, [this] { return &env_.NewTranslators("baidu-proxy"); });
  // Both results are awaited before the counter is read below, so no fetch can still be on its
  // way.
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(env_.accounts().Calls("/trans/keys") - before, 1);
}

TEST_F(ChannelsTest, KeyRuleOfTheRelayClients) {
  // Keyless at creation: fails with its own text, sends nothing; a later
  // Refresh that finds a key makes the same instance work.
  env_.accounts().RemoveKeys("google-proxy");
  // The key was removed first, so this call creates the client without one. Creation still
  // succeeds; the error appears when it is asked to translate.
  auto& google = env_.NewTranslators("google");
  EXPECT_EQ(Translate(google, "hello", "en", "zh-CN"), "error: google translate error: 当前渠道无有效的key");
  auto batch = google.BatchTranslate({.texts = {"a"}, .from = "en", .to = "zh-CN"});
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message, "google translate error: 当前渠道无有效的key");
  for (const char* name : {"baidu-proxy", "deepl-proxy", "youdao-proxy"}) env_.accounts().RemoveKeys(name);
  // A fresh registry: its clients are created keyless.
  providers::Registry fresh(providers::Channels(), env_.services().keys, env_.services().workers,
                            env_.services().endpoints);
  // The clients put different texts in front of this message, so only the part they share is
  // searched for.
  for (const char* name : {"baidu-proxy", "deepl-proxy", "youdao-proxy"})
    EXPECT_NE(Translate(fresh.NewTranslators(name), "x", "en", "zh").find("当前渠道无有效的key"), std::string::npos)
        << name;
}

TEST_F(ChannelsTest, RefreshKeepsOrDropsTheKey) {
  // Refresh and CurrentKey are reached through the relay base class. The cast to a reference
  // throws if the channel has another kind of client.
  auto& google = dynamic_cast<providers::relay::RelayClient&>(env_.NewTranslators("google"));
  EXPECT_EQ(Translate(google, "hello", "en", "zh-CN"), "【中文】hello");
  env_.accounts().SetFault("/trans/keys", {.status = 500});
  // A failed lookup is no reason to give up a working key: the client keeps it and goes on
  // translating.
  google.Refresh();
  EXPECT_EQ(google.CurrentKey()->AppKey, sandbox::Sandbox::RelayToken("google-proxy")) << "no key found: kept";
  EXPECT_EQ(Translate(google, "hello", "en", "fr"), "[fr] hello");
  // The fault must end here, or the next Refresh would again find nothing and keep the old key.
  env_.accounts().ClearFaults();

  env_.accounts().RemoveKeys("google-proxy");
  env_.accounts().AddKey({.channel = "google-proxy", .appKey = "t2", .comment = "not json"});
  google.Refresh();
  // This differs from the case above. A key was found but is unusable, so the client ends up with
  // none, rather than falling back to the previous one.
  EXPECT_FALSE(google.CurrentKey()) << "a comment that is not a relay record drops the key";
  EXPECT_EQ(Translate(google, "hello", "en", "fr"), "error: google translate error: 当前渠道无有效的key");
}

TEST_F(ChannelsTest, WhatTheRelaysSend) {
  // The two emoji are taken out, but the spaces around the first stay, which leaves two in a row.
  // The variation selector U+FE0F after the heart is a character of its own and remains.
  EXPECT_EQ(Translate(env_.NewTranslators("youdao-proxy"), "hi \U0001F600 there \u2764\uFE0F", "en", "zh-CHS"),
            "【中文】hi  there \uFE0F");
  EXPECT_EQ(Translate(env_.NewTranslators("baidu-proxy"), "hallo", "auto", "en"), "[en] hallo");
  auto& google = env_.NewTranslators("google");
  EXPECT_EQ(Translate(google, "a", "auto", "zh-TW"), "【中文】a");
  EXPECT_EQ(Translate(google, "b", "zh-CN", "en"), "[en] b");
  // The Google relay looks for a known code inside the given one: "x-zh-TW-y" is sent as zh-tw and
  // "zh-CN-z" as zh-cn.
  EXPECT_EQ(Translate(google, "c", "x-zh-TW-y", "zh-CN-z"), "【中文】c");
  auto sent = env_.relay().Requests();
  ASSERT_EQ(sent.size(), 5u);
  // Shows that the emoji were gone before sending and not merely removed from the answer. Entries
  // 0 and 1 belong to the first two channels, 2 to 4 to the three Google calls.
  EXPECT_EQ(sent[0].body.dump(), R"({"keywords":"hi  there ️","sourceLanguage":"en","targetLanguage":"zh-CHS"})");
  EXPECT_EQ(sent[1].body["sourceLanguage"], "auto") << "the Baidu relay sends auto as it is";
  EXPECT_EQ(sent[1].token, sandbox::Sandbox::RelayToken("baidu-proxy"));
  // Unlike the Baidu relay, this one stands for "auto" with an empty source language.
  EXPECT_EQ(sent[2].body["sourceLanguage"], "");
  EXPECT_EQ(sent[2].body["targetLanguage"], "zh-tw");
  EXPECT_EQ(sent[3].body["sourceLanguage"], "zh-cn");
  EXPECT_EQ(sent[4].body["sourceLanguage"], "zh-tw");
  EXPECT_EQ(sent[4].body["targetLanguage"], "zh-cn");
}

TEST_F(ChannelsTest, RelayAnswers) {
  // Comes before the client is created, so that it starts with the stub's address and needs no
  // Refresh.
  UseStubRelay("baidu-proxy");
  auto& baidu = env_.NewTranslators("baidu-proxy");
  struct Case {
    const char* name;
    std::string answer;
    std::string result;
  };
  // Only code 1 means success, and a missing code counts as 0, so a translation without a code is
  // a failure. A missing text beside code 1 is a success with an empty result.
  const Case cases[] = {
      {"success", R"({"code":1,"data":{"text":"done"},"info":""})", "done"},
      {"empty translation", R"({"code":1,"data":{"text":""}})", ""},
      {"data missing", R"({"code":1})", ""},
      {"another code", R"({"code":0,"info":"quota used up"})", "error: 翻译失败, code: 0, err: quota used up"},
      {"code missing", R"({"data":{"text":"x"}})", "error: 翻译失败, code: 0, err: "},
  };
  for (const auto& c : cases) {
    Script({c.answer});
    EXPECT_EQ(Translate(baidu, "x", "en", "zh"), c.result) << c.name;
  }
  Script({"<html>"});
  // Only the prefix is checked, as the rest is the JSON parser's wording.
  EXPECT_EQ(Translate(baidu, "x", "en", "zh").rfind("error: ", 0), 0u) << "an answer that is not JSON fails";
  Script({R"({"code":"1"})"});
  EXPECT_EQ(Translate(baidu, "x", "en", "zh").rfind("error: ", 0), 0u) << "a code of the wrong type fails";
  const auto last = Seen().back();
  EXPECT_EQ(last.target, "/relay?token=stub-token");
  EXPECT_EQ(last.headers.Get("Content-Type"), "application/json");

  // An unreachable relay: the failure text, which reaches logs, answers and
  // bills, names the relay without the token.
  env_.accounts().RemoveKeys("baidu-proxy");
  env_.accounts().AddKey(
      {.channel = "baidu-proxy", .appKey = "secret-relay-token", .comment = R"({"url":"http://127.0.0.1:1/relay"})"});
  // The client still holds the stub's key at this point. Without the refresh the next call would
  // reach the stub and succeed.
  baidu.Refresh();
  const auto failure = Translate(baidu, "x", "en", "zh");
  // The message names method and address but stops before the query, because that is where the
  // token travels.
  EXPECT_EQ(failure.rfind("error: POST http://127.0.0.1:1/relay: ", 0), 0u) << failure;
  EXPECT_EQ(failure.find("secret-relay-token"), std::string::npos) << failure;
}

TEST_F(ChannelsTest, BatchStopsAtTheFirstFailure) {
  UseStubRelay("deepl-proxy");
  auto& deepl = env_.NewTranslators("deepl-proxy");
  Script({R"({"code":1,"data":{"text":"A"}})", R"({"code":1,"data":{"text":"B"}})"});
  const auto started = std::chrono::steady_clock::now();
  auto ok = deepl.BatchTranslate({.texts = {"a", "b"}, .from = "EN", .to = "ZH"});
  // Two texts and a bound of 200 ms: the pause must follow the last text too, if each lasts about
  // 100 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms) << "a pause after each text";
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  // Results keep the order of the input and pair each source text with its translation.
  EXPECT_EQ((*ok)[1].source, "b");
  EXPECT_EQ((*ok)[1].dst, "B");

  // The list still holds the two requests of the first batch, so the check below takes the
  // difference: 4 - 2 = 2.
  const auto before = Seen().size();
  Script({R"({"code":1,"data":{"text":"A"}})", R"({"code":5,"info":"bad"})", R"({"code":1,"data":{"text":"C"}})"});
  auto failed = deepl.BatchTranslate({.texts = {"a", "b", "c"}, .from = "EN", .to = "ZH"});
  // The batch fails as a whole. The translation "A" obtained before the failure is not returned.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "翻译失败, code: 5, err: bad");
  EXPECT_EQ(Seen().size() - before, 2u) << "the third text is never sent";
}

TEST_F(ChannelsTest, CallerDeadlineEndsTheRelayRequest) {
  // Five seconds is far beyond the two-second limits below, so returning in time can only come
  // from the deadline or the cancellation. The fault stays set for both halves of the test.
  env_.relay().SetFault("/youdao", {.delay = 5000ms});
  const auto started = std::chrono::steady_clock::now();
  const providers::CallBounds bounds{.deadline = started + 300ms, .clock = &env_.services().clock};
  EXPECT_EQ(Translate(env_.NewTranslators("youdao-proxy"), "x", "en", "zh", bounds).rfind("error: ", 0), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  // Cancelled once the relay holds the request.
  std::stop_source stop;
  // Counted before the thread starts, so that it waits for the coming request and not for the one
  // above.
  const int calls = env_.relay().Calls("/youdao");
  // Waiting for the relay to see the request makes the stop hit a call in progress. Stopping at
  // once could end it before anything was sent, which is a different path.
  std::thread canceller([&] {
    (void)testsupport::WaitFor([&] { return env_.relay().Calls("/youdao") > calls; });
    stop.request_stop();
  });
  const auto cancelled = std::chrono::steady_clock::now();
  // These bounds hold a stop token and no deadline, so the first half's time limit cannot be what
  // ends this call.
  EXPECT_EQ(
      Translate(env_.NewTranslators("youdao-proxy"), "x", "en", "zh", {.cancel = stop.get_token()}).rfind("error: ", 0),
      0u);
  // The thread uses local variables by reference and must be finished before they go; destroying
  // it unjoined would also terminate the program.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
}
