#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/account/user_service.hpp"
#include "app/billing/bill_service.hpp"
#include "app/startup/routes.hpp"
#include "app/translate/init_channel_code.hpp"
#include "providers/openai/gpt_client.hpp"
#include "providers/openai/holder.hpp"
#include "providers/registry.hpp"
#include "providers/worker.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/test_server.hpp"
#include "utils/encrypt/base64.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
using json = nlohmann::json;
using sandbox::Sandbox;

namespace {

const std::string kChat = "/chat/completions";
const std::string kTranscribe = "/audio/transcriptions";

// A signed-in user against the sandbox with its GPT keys.
class GptChannel : public testing::Test {
 protected:
  // The token has to exist before the user record can be synchronised with it. It is kept in
  // token_ because the voice tests send it again as the x-token header.
  void SetUp() override {
    token_ = env_.SignIn("u-1", 1000);
    env_.session().SetUser(app::account::UserService(*env_.Store(), env_.session().Link()).SyncUserInfo(token_));
  }
  // Casting to a reference throws std::bad_cast if the channel is served by another type, so a
  // wrong registration ends the test at once. The tests count on repeated calls returning the same
  // client: a Refresh through one call must be felt by the Translate of the next.
  providers::openai::TransGPTClient& Client() {
    return dynamic_cast<providers::openai::TransGPTClient&>(env_.services().channels.NewTranslators("chatgpt"));
  }
  // The default params hold an empty role_desc because the channel refuses a call in which that
  // entry is absent. The request stores the address of params, which is a by-value argument here
  // and so lives until the call has returned.
  utils::Result<std::string> Translate(const std::string& text, providers::Params params = {{"role_desc", ""}},
                                       providers::CallBounds bounds = {}) {
    return Client().Translate({.text = text, .from = "en", .to = "zh", .params = &params, .bounds = bounds});
  }
  // Adds GPT keys to the translation pool, pointing at the stand-in.
  void AddKeys(int n, const std::string& model = "") {
    // Numbering starts at 0 on each call, so calling AddKeys(1) twice adds
    // "sk-sandbox-extra-key-0" twice. The url and model travel as a JSON text inside the key's
    // comment, which is where the client reads them from.
    for (int i = 0; i < n; ++i)
      env_.accounts().AddKey({.channel = "chatgpt-local",
                              .appKey = "sk-sandbox-extra-key-" + std::to_string(i),
                              .comment = json{{"url", OpenAIUrl()}, {"model", model}, {"errMsg", ""}}.dump()});
  }
  std::string OpenAIUrl() const { return env_.settings().urls.at("LNV_OPENAI_URL"); }
  std::vector<json> Reports() {
    std::vector<json> out;
    for (const auto& r : env_.accounts().KeyReports()) out.push_back(json::parse(r.dump()));
    return out;
  }

  AppEnv env_;
  std::string token_;
};

}  // namespace

TEST_F(GptChannel, TranslatesWithItsPrompt) {
  // The params name a model on purpose: the sandbox key names none, and "params-model" must still
  // not reach the request.
  providers::Params params{{"role_desc", ""}, {"isOut", "true"}, {"model", "params-model"}};
  auto dst = Client().Translate(
      {.text = "good night", .from = "auto", .to = "日语", .history = {{"hello", 1}}, .params = &params});
  ASSERT_TRUE(dst) << dst.error().message;
  EXPECT_EQ(*dst, "[gpt] good night");

  const auto requests = env_.openai().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bearer, Sandbox::kGptKey);
  EXPECT_EQ(requests[0].model, "gpt-4o-mini-2024-07-18") << "a key without a model gives the default model";
  const auto sent = json::parse(requests[0].body);
  EXPECT_EQ(sent.size(), 2u) << "only the model and the two messages";
  const auto& system = sent["messages"][0]["content"].get_ref<const std::string&>();
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". Only
  // the opening is compared; it shows that the target language is put into the prompt in two
  // places.
  EXPECT_EQ(system.rfind("您是一名日语专业翻译员，主要任务是将任何语言翻译成日语。", 0), 0u) << system;
  // The history entry {"hello", 1} comes first as a quoted line labelled B, and the text to
  // translate follows under its own heading with the same label but without quotes.
  EXPECT_EQ(sent["messages"][1]["content"],
            "上下文是这样的: \nB: \"hello\"\n\n以下是需要翻译的内容: \nB: good night\n");

  // The reply is cleaned; a key that names a model overrides the params.
  env_.openai().QueueReplies({"A:“晚安”"});
  // The pool is swapped before Refresh, so that Refresh finds only the key that names a model.
  env_.accounts().RemoveKeys("chatgpt-local");
  AddKeys(1, "gpt-sandbox-model");
  Client().Refresh();
  dst = Translate("good night", {{"role_desc", ""}, {"model", "other"}});
  ASSERT_TRUE(dst) << dst.error().message;
  // From the queued reply A:“晚安” both the speaker label and the curly quotes are stripped.
  EXPECT_EQ(*dst, "晚安");
  EXPECT_EQ(env_.openai().Requests().back().model, "gpt-sandbox-model");

  // A comment with an empty url: the configured base URL.
  env_.accounts().RemoveKeys("chatgpt-local");
  env_.accounts().AddKey({.channel = "chatgpt-local", .appKey = "sk-sandbox-default-url-key", .comment = "{}"});
  Client().Refresh();
  ASSERT_TRUE(Translate("x", {{"role_desc", ""}})) << "reached through LNV_OPENAI_URL";
  EXPECT_EQ(env_.openai().Requests().back().model, "gpt-4o-mini-2024-07-18");

  // A usable key is in place here, so these two errors do not come from the key pool: the batch
  // call and the picture call are answered with fixed messages.
  EXPECT_EQ(Client().BatchTranslate({.texts = {"a"}, .from = "en", .to = "zh"}).error().message, "gpt translate error");
  EXPECT_EQ(env_.TranslateImage("chatgpt", {.format = "png", .image = "x", .from = "en", .to = "zh"}).error().message,
            "暂不支持图片翻译");
  // An empty map is not the same as an empty role_desc: the entry must be present, though its
  // value may be "".
  EXPECT_EQ(Translate("x", {}).error().message, "role_desc not found");
}

TEST_F(GptChannel, KeyFailuresChangeTheKeyAndRepeat) {
  AddKeys(1);
  env_.openai().QueueErrors(kChat, {429});
  auto dst = Translate("hello");
  ASSERT_TRUE(dst) << dst.error().message;
  EXPECT_EQ(*dst, "[gpt] hello");
  auto requests = env_.openai().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].bearer, Sandbox::kGptKey);
  EXPECT_EQ(requests[1].bearer, "sk-sandbox-extra-key-0") << "the same request, sent again with the next key";
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["app_key"], Sandbox::kGptKey);
  EXPECT_EQ(reports[0]["channel"], "chatgpt-local");
  EXPECT_EQ(reports[0]["status"], 3);
  // The comment is a JSON text inside the JSON report and needs a second parse. It carries the
  // key's url along with the failure that retired the key.
  const auto comment = json::parse(reports[0]["comment"].get<std::string>());
  EXPECT_EQ(comment["url"], OpenAIUrl());
  EXPECT_EQ(comment["errMsg"].get<std::string>().rfind("error, status code: 429, message: Rate limit reached", 0), 0u);

  // The last key fails too: the pool is empty afterwards.
  env_.openai().QueueErrors(kChat, {401});
  // Only extra key 0 is left after the first call. Its 401 retires it and nothing remains to
  // repeat the request with, so the caller gets the initialisation error in place of the
  // provider's 401 text.
  EXPECT_EQ(Translate("hello").error().message, "gpt初始化失败");
  EXPECT_FALSE(Client().CurrentKey());

  // A key whose model the chat operation does not serve is refused before
  // sending, and that refusal changes the key too.
  env_.accounts().AddKey({.channel = "chatgpt-local",
                          .appKey = "sk-sandbox-speech-model-key",
                          .comment = json{{"url", OpenAIUrl()}, {"model", "whisper-1"}}.dump()});
  // Added after the "whisper-1" key, because the test needs that key to be handed out first and
  // refused before this one serves the call.
  AddKeys(1);
  const auto sentBefore = env_.openai().Requests().size();
  ASSERT_TRUE(Translate("hello"));
  EXPECT_EQ(env_.openai().Requests().size(), sentBefore + 1) << "only the second key's call was sent";
  const auto refused = json::parse(Reports().back()["comment"].get<std::string>());
  EXPECT_NE(refused["errMsg"].get<std::string>().find("not supported"), std::string::npos);
}

TEST_F(GptChannel, KeyChangesWithinOneRequestAreCapped) {
  AddKeys(8);
  // Nine keys (the sandbox's own and eight more) and ten queued failures are more than the
  // attempts allowed, so the cap is what ends the call. With keys left over, the caller sees the
  // provider's last error, not the message for an empty pool.
  env_.openai().QueueErrors(kChat, std::vector<int>(10, 429));
  auto dst = Translate("hello");
  ASSERT_FALSE(dst);
  EXPECT_EQ(dst.error().message.rfind("error, status code: 429", 0), 0u) << dst.error().message;
  // One first attempt and one more for each key change. The key used in the last attempt is not
  // reported, so there is one report fewer than there are requests.
  EXPECT_EQ(env_.openai().Requests().size(), 1u + providers::openai::TransGPTClient::kMaxKeyChanges);
  EXPECT_EQ(Reports().size(), static_cast<std::size_t>(providers::openai::TransGPTClient::kMaxKeyChanges));
}

TEST_F(GptChannel, FailuresThatChangeNoKey) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;  // prefix
  };
  // An arrangement queues one answer and its case makes one call, so nothing is left over for the
  // next case. A key change in any of the four would show up in the reports checked after the
  // loop.
  const Case cases[] = {
      {"server error is returned unchanged", [&] { env_.openai().QueueErrors(kChat, {500}); },
       "error, status code: 500, message: The server had an error"},
      {"reply without choices", [&] { env_.openai().QueueBodies(kChat, {R"({"id":"x","choices":[]})"}); },
       "gpt translate error: the reply has no choices"},
      {"reply that is not JSON", [&] { env_.openai().QueueBodies(kChat, {"<html>"}); }, "invalid reply: "},
      {"choice without a message", [&] { env_.openai().QueueBodies(kChat, {R"({"choices":[1]})"}); },
       "invalid reply: a choice without a message"},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto dst = Translate("hello");
    ASSERT_FALSE(dst) << c.name;
    EXPECT_EQ(dst.error().message.rfind(c.error, 0), 0u) << c.name << ": " << dst.error().message;
  }
  EXPECT_TRUE(Reports().empty());

  // The caller's deadline ends a hung call; no key is changed for it.
  env_.openai().SetFault(kChat, {.delay = 5000ms, .times = 1});
  const auto started = std::chrono::steady_clock::now();
  auto late = Translate("hello", {{"role_desc", ""}}, providers::Deadline(env_.services().clock, 300ms));
  EXPECT_FALSE(late);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(GptChannel, KeyWithoutAUsableComment) {
  ASSERT_TRUE(Translate("warm up"));  // a client from the sandbox key
  env_.accounts().RemoveKeys("chatgpt-local");
  env_.accounts().AddKey({.channel = "chatgpt-local", .appKey = "sk-sandbox-bad-comment-key", .comment = "not json"});
  Client().Refresh();
  EXPECT_FALSE(Client().CurrentKey()) << "the key is dropped, the previous client stays";
  env_.openai().QueueErrors(kChat, {429});
  // A client without a current key answers a key failure with the "busy" message, unlike the
  // emptied pool in KeyFailuresChangeTheKeyAndRepeat, which gives "gpt初始化失败".
  EXPECT_EQ(Translate("hello").error().message, "系统繁忙，请稍后再试");

  // A key report that fails: the request fails with "gpt翻译出错".
  env_.accounts().RemoveKeys("chatgpt-local");
  AddKeys(2);
  Client().Refresh();
  // Set only after Refresh has taken a new key. A second key is waiting in the pool, so the
  // failure below comes from the report and not from a lack of keys.
  env_.accounts().SetFault("/trans/key", {.status = 500});
  env_.openai().QueueErrors(kChat, {403});
  EXPECT_EQ(Translate("hello").error().message, "gpt翻译出错");
}

TEST_F(GptChannel, SharedClientHolder) {
  auto& holder = env_.services().ai;
  EXPECT_FALSE(holder.Current().client) << "nothing is built in advance";
  ASSERT_TRUE(holder.Refresh().ok());
  EXPECT_EQ(holder.Current().key->AppKey, Sandbox::kGptReplyKey);
  EXPECT_EQ(holder.Current().url, OpenAIUrl());

  // Reloading with a key that is no longer current reports nothing.
  EXPECT_TRUE(holder.Reload("sk-some-older-key-000000", "429").ok());
  EXPECT_TRUE(Reports().empty());
  // Reloading the current key reports it; the pool is empty then.
  auto error = holder.Reload(Sandbox::kGptReplyKey, "error, status code: 401, message: Incorrect API key");
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().message, "无有效的key");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0]["channel"], "chatgpt-local-reply");
  EXPECT_EQ(Reports()[0]["status"], 3);
  // The client goes together with its key, so later callers cannot keep sending with a key already
  // reported.
  EXPECT_FALSE(holder.Current().client);

  env_.accounts().AddKey({.channel = "chatgpt-local-reply", .appKey = "sk-sandbox-reply-bad-comment", .comment = "["});
  // "[" is broken JSON, so the key's url cannot be read. Refresh fails and leaves no current key
  // behind.
  EXPECT_EQ(holder.Refresh().error().message, "系统错误(unmarshal parse json)");
  EXPECT_FALSE(holder.Current().key);
}

namespace {

// The voice route over loopback HTTP, run in a scratch working directory.
class VoiceApi : public GptChannel {
 protected:
  // The base set-up goes first because it fills token_. The directory changes before the server
  // starts: the route writes to the relative folder "voice", which has to land in the scratch
  // directory.
  void SetUp() override {
    GptChannel::SetUp();
    ASSERT_TRUE(env_.LoadCodes());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(env_.dir().path());
    env_.services().Route(router_);
    server_ = std::make_unique<TestServer>(router_);
  }
  // The server stops before the directory changes back, so no request is handled in the wrong
  // place. The working directory belongs to the whole process and would otherwise leak into later
  // tests.
  void TearDown() override {
    server_.reset();
    std::filesystem::current_path(previous_);
  }
  HttpAnswer Voice(json body) {
    return Send({.method = "POST",
                 .url = server_->Url("/api/v1/trans/voice"),
                 .headers = {"x-token: " + token_, "Content-Type: application/json"},
                 .body = body.dump()});
  }
  // An empty argument leaves its field out of the body altogether. That is how the tests reach the
  // default format and the upload without a file.
  static json Body(const std::string& audio, const std::string& format = "") {
    json body{{"channel", "google"}, {"to", "en"}, {"app", "tg"}};
    if (!format.empty()) body["format"] = format;
    if (!audio.empty()) body["file"] = utils::encrypt::Base64Encode(audio, utils::encrypt::Alphabet::Standard, true);
    return body;
  }
  std::vector<store::BillLog> Bills() {
    auto rows = env_.Store()->Find(store::BillLogRecord(), {});
    return rows ? *rows : std::vector<store::BillLog>{};
  }

  std::filesystem::path previous_;
  http::Router router_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace

TEST_F(VoiceApi, TranscribesAndTranslates) {
  auto answer = Voice(Body("good morning", "mp3"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, R"({"dst":"【中文】good morning","msg":"success","src":"good morning"})");
  const auto sent = env_.openai().Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bearer, Sandbox::kGptReplyKey);
  EXPECT_EQ(sent[0].model, "whisper-1");
  EXPECT_TRUE(std::regex_match(sent[0].fileName, std::regex(R"(\d{19}\.mp3)"))) << sent[0].fileName;
  std::ifstream kept("voice/" + sent[0].fileName);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "good morning") << "the file stays";

  auto bills = Bills();
  ASSERT_EQ(bills.size(), 1u);
  // The body asked for channel "google" and target "en", but the bill shows what the route used:
  // "google-proxy", from "auto" to "zh-CN". The length 12 is that of "good morning", 4 + 1 + 7
  // characters.
  EXPECT_EQ(bills[0].Channel, "google-proxy");
  EXPECT_EQ(bills[0].From, "auto");
  EXPECT_EQ(bills[0].To, "zh-CN");
  EXPECT_EQ(bills[0].App, "tg");
  EXPECT_EQ(bills[0].Length, 12);

  ASSERT_EQ(Voice(Body("again")).status, 200);
  EXPECT_TRUE(std::regex_match(env_.openai().Requests().back().fileName, std::regex(R"(\d{19}\.ogg)")))
      << "no format: .ogg";
}

TEST_F(VoiceApi, Refusals) {
  const std::string transcribeFailed = "语音翻译失败: ";
  struct Case {
    const char* name;
    json body;
    int status;
    std::string msg;  // prefix
  };
  // The first three bodies are refused while the form is read. The last three get as far as
  // transcription, which is why their messages start with transcribeFailed.
  const Case cases[] = {
      {"format with path characters", Body("x", "../../escape"), 500,
       "解析语音请求失败: Key: 'TransVoiceForm.Format' Error:Field validation for 'Format' failed on the 'alphanum' tag"},
      {"file that is not Base64", json{{"channel", "g"}, {"to", "en"}, {"file", "%%%"}}, 500,
       "解析语音请求失败: illegal base64"},
      {"no channel", json{{"to", "en"}}, 500, "解析语音请求失败: Key: 'TransVoiceForm.Channel'"},
      {"no file: an empty upload", Body(""), 500,
       transcribeFailed + "error, status code: 400, message: Audio file is too short"},
      {"silence: a transcript without words", Body(" \n "), 500, transcribeFailed + "未识别到语音内容"},
      {"a transcript of Unicode blanks", Body("\u3000\u00a0"), 500, transcribeFailed + "未识别到语音内容"},
  };
  for (const auto& c : cases) {
    auto answer = Voice(c.body);
    EXPECT_EQ(answer.status, c.status) << c.name;
    const auto msg = json::parse(answer.body)["msg"].get<std::string>();
    EXPECT_EQ(msg.rfind(c.msg, 0), 0u) << c.name << ": " << msg;
  }
  EXPECT_FALSE(std::filesystem::exists(env_.dir().path().parent_path() / "escape.ogg"));
  // The 400 for the short audio is about the upload, not the key, so the reply key stays in its
  // pool.
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(Bills().empty());
  EXPECT_TRUE(env_.relay().Requests().empty()) << "nothing to translate, nothing charged";
}

TEST_F(VoiceApi, KeyFailureReportsTheKeyAndFailsThisRequest) {
  env_.accounts().AddKey({.channel = "chatgpt-local-reply",
                          .appKey = "sk-sandbox-second-reply-key",
                          .comment = json{{"url", OpenAIUrl()}}.dump()});
  env_.openai().QueueErrors(kTranscribe, {429});
  // Voice does not repeat the request as text translation does: the caller gets the 429 although a
  // second key is waiting.
  auto answer = Voice(Body("hello"));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(json::parse(answer.body)["msg"].get<std::string>().rfind(
                "语音翻译失败: error, status code: 429, message: Rate limit reached", 0),
            0u)
      << answer.body;
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0]["app_key"], Sandbox::kGptReplyKey);
  EXPECT_EQ(Reports()[0]["status"], 3);
  // The next request uses the next key.
  ASSERT_EQ(Voice(Body("hello")).status, 200);
  EXPECT_EQ(env_.openai().Requests().back().bearer, "sk-sandbox-second-reply-key");
  // A key failure with no further key.
  env_.openai().QueueErrors(kTranscribe, {401});
  answer = Voice(Body("hello"));
  EXPECT_EQ(answer.status, 500);
  // With the pool empty the change of key fails as well, and a general message replaces the
  // provider's detail. The key is reported all the same.
  EXPECT_EQ(answer.body, R"({"msg":"语音翻译异常"})");
  EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(VoiceApi, ShortBalanceAndUnwritableFolder) {
  env_.accounts().AddUser({.id = "u-1", .name = "name-u-1", .balance = 10});
  // The session holds the user as last synchronised, so the lower balance counts only after a new
  // sync. The transcript "twelve chars" has 6 + 1 + 5 = 12 characters against a balance of 10.
  env_.session().SetUser(app::account::UserService(*env_.Store(), env_.session().Link()).SyncUserInfo(token_));
  auto answer = Voice(Body("twelve chars"));
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body, R"({"msg":"翻译失败，请联系客服处理"})");
  EXPECT_TRUE(Bills().empty());

  std::filesystem::remove_all("voice");
  // A plain file of that name makes it impossible to open voice/<name> for writing.
  std::ofstream("voice") << "a file where the folder belongs";
  answer = Voice(Body("hello"));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(json::parse(answer.body)["msg"].get<std::string>().rfind("语音翻译失败: open voice/", 0), 0u)
      << answer.body;
  // The one request allowed for is the transcription from the first call.
  EXPECT_TRUE(env_.openai().Requests().size() <= 1u) << "nothing sent after a failed write";
}
