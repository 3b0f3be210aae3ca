#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "app/account/user_service.hpp"
#include "http/user_agent.hpp"
#include "logging/logger.hpp"
#include "logging/rotating_file.hpp"
#include "providers/baidu/baidu_client.hpp"
#include "providers/bytedance/bytedance_client.hpp"
#include "providers/deepl/deepl_client.hpp"
#include "providers/registry.hpp"
#include "providers/worker.hpp"
#include "providers/youdao/youdao_client.hpp"
#include "store/user.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/threads.hpp"
#include "utils/encrypt/base64.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// A signed-in user against the sandbox's account server and providers.
class DirectChannels : public testing::Test {
 protected:
  void SetUp() override {
    env_.session().SetUser(
        app::account::UserService(*env_.Store(), env_.session().Link()).SyncUserInfo(env_.SignIn("u-1", 1000)));
  }
  // An error becomes "error: " and its message. The caller's bounds are optional; without them
  // only the client's own limits apply.
  std::string Translate(const std::string& channel, const std::string& text, const std::string& from,
                        const std::string& to, const providers::CallBounds& bounds = {}) {
    auto r = env_.NewTranslators(channel).Translate({.text = text, .from = from, .to = to, .bounds = bounds});
    return r ? *r : "error: " + r.error().message;
  }
  // Each item is written as {source|translation} in the order returned, for example {a|[en]
  // a}{b|[en] b}. A failed batch yields the error alone, so a partial result could not go
  // unnoticed.
  std::string Batch(const std::string& channel, const std::vector<std::string>& texts, const std::string& from,
                    const std::string& to) {
    auto r = env_.NewTranslators(channel).BatchTranslate({.texts = texts, .from = from, .to = to});
    if (!r) return "error: " + r.error().message;
    std::string out;
    for (const auto& t : *r) out += "{" + t.source + "|" + t.dst + "}";
    return out;
  }
  // Counts from the start of the test, including fetches made while clients are built. Take a
  // value beforehand and compare the difference.
  int KeyFetches() { return env_.accounts().Calls("/trans/keys"); }
  sandbox::ProviderServer& Providers() { return env_.providers(); }

  AppEnv env_;
};

// What the caller gets when the key was at fault: the client sees to its key, but this request is
// not repeated. The next call is the one that profits.
const std::string kRenewed = "error: 系统错误，请联系客服或稍后再试";

}  // namespace

TEST_F(DirectChannels, BaiduSignsJoinsAndRenews) {
  const std::string odd = "a b&c+d=e%f 😀";
  struct Case {
    const char* name;
    std::vector<std::string> errors;  // queued provider codes, one per request
    std::string text;
    std::string translate;
  };
  const Case cases[] = {
      {"one segment", {}, "hello", "[en] hello\n"},
      {"three segments", {}, "a\nb\nc", "【中文】a\n【中文】b\n【中文】c\n"},
      {"signed unescaped, sent escaped", {}, odd, "[en] " + odd + "\n"},
      {"a four-character code is not an authorisation error",
       {"5200"},
       "x",
       "error: 通用翻译错误，错误码：5200，错误信息：sandbox error 5200"},
  };
  for (const auto& c : cases) {
    Providers().QueueErrors("/baidu/api/trans/vip/translate", c.errors);
    // The name is compared through std::string because == on two char pointers would compare
    // addresses. Only the case with three lines is translated into Chinese.
    EXPECT_EQ(Translate("baidu", c.text, "auto", c.name == std::string("three segments") ? "zh" : "en"), c.translate)
        << c.name;
  }
  // A text with line breaks stays one item: its three lines are joined again without a line feed
  // at the end, while the single call above ends with one.
  EXPECT_EQ(Batch("baidu", {"a\nb\nc", "d"}, "en", "zh"), "{a\nb\nc|【中文】a\n【中文】b\n【中文】c}{d|【中文】d}");

  const int fetches = KeyFetches();
  // One code is used up per request: "" lets the first text through and the second meets 54001.
  // The finished translation of "1" is thrown away with the rest.
  Providers().QueueErrors("/baidu/api/trans/vip/translate", {"", "54001"});
  EXPECT_EQ(Batch("baidu", {"1", "2", "3"}, "en", "zh"), kRenewed) << "no partial results";
  EXPECT_EQ(KeyFetches() - fetches, 1) << "the key was refreshed";
  Providers().QueueErrors("/baidu/api/trans/vip/translate", {"52003"});
  EXPECT_EQ(Translate("baidu", "x", "en", "zh"), kRenewed);
  EXPECT_EQ(KeyFetches() - fetches, 2);
  Providers().QueueErrors("/baidu/api/trans/vip/translate", {"58000"});
  // 58000 has five characters like 54001 and 52003, yet the key is kept: it is the particular code
  // that decides, not its length. Single calls and batches word such errors differently.
  EXPECT_EQ(Batch("baidu", {"x"}, "en", "zh"), "error: 翻译失败，错误码： 58000");
  // No number of times is given, so the fault still holds for the batch call two lines down.
  Providers().SetFault("/baidu/api/trans/vip/translate", {.garbage = true});
  EXPECT_EQ(Translate("baidu", "x", "en", "zh"), "error: 通用翻译错误，错误码：http.read，错误信息：返回信息读取出错");
  EXPECT_EQ(Batch("baidu", {"x"}, "en", "zh"), "error: 翻译失败，错误码： http.read");
  EXPECT_EQ(KeyFetches() - fetches, 2) << "other failures leave the key alone";
}

TEST_F(DirectChannels, BaiduPicture) {
  // The length is given explicitly: 8 signature bytes and the 14 of "-picture-bytes". The count
  // comes back in sumSrc, which shows that the upload arrived whole, control bytes included.
  const std::string png("\x89PNG\r\n\x1a\n-picture-bytes", 22);
  auto image = env_.TranslateImage("baidu", {.format = "png", .image = png, .from = "en", .to = "zh"});
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ((*image)["image"], utils::encrypt::Base64Encode(png, utils::encrypt::Alphabet::Standard, true));
  EXPECT_EQ((*image)["sumSrc"], "picture of 22 bytes");
  EXPECT_EQ((*image)["sumDst"], "【中文】picture of 22 bytes");
  const auto sent = Providers().Requests().back();
  EXPECT_NE(sent.body.find("name=\"image\"; filename=\""), std::string::npos);
  EXPECT_NE(sent.body.find(".png\"\r\n"), std::string::npos) << "the file name ends with the format";

  Providers().QueueErrors("/baidu/api/trans/sdk/picture", {"69003"});
  auto refused = env_.TranslateImage("baidu", {.format = "png", .image = png, .from = "en", .to = "zh"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "翻译失败");
  Providers().SetFault("/baidu/api/trans/sdk/picture", {.garbage = true});
  refused = env_.TranslateImage("baidu", {.format = "png", .image = png, .from = "en", .to = "zh"});
  ASSERT_FALSE(refused) << "a reply that is not JSON is a failure, not an empty picture";
}

TEST_F(DirectChannels, NoKeyMeansNoRequest) {
  // The keys go before any channel has been used, so the clients start without one. Both "deepl"
  // and "deepl-confirm" depend on the single "deepl" pool.
  for (const char* channel : {"baidu", "youdao", "deepl", "byteDance"}) env_.accounts().RemoveKeys(channel);
  struct Case {
    const char* channel;
    std::string error;
  };
  const Case cases[] = {{"baidu", "error: baidu translate error: 当前渠道无有效的key"},
                        {"youdao", "error: youdao translate error: 当前渠道无有效的key"},
                        {"deepl", "error: deepl translate error: 当前渠道无有效的key"},
                        {"deepl-confirm", "error: deepl translate error: 当前渠道无有效的key"},
                        {"byteDance", "error: byteDance translate error: 当前渠道无有效的key"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Translate(c.channel, "x", "en", "zh"), c.error) << c.channel;
    EXPECT_EQ(Batch(c.channel, {"x"}, "en", "zh"), c.error) << c.channel;
  }
  EXPECT_TRUE(Providers().Requests().empty());
  EXPECT_EQ(env_.byteDance().Calls("/bytedance/"), 0);
  // Two channel names, one object: key and client state are shared between them, and so is the
  // error text above.
  EXPECT_EQ(&env_.NewTranslators("deepl"), &env_.NewTranslators("deepl-confirm"));

  env_.accounts().AddKey({.channel = "baidu", .appId = "20150630000001", .appKey = "12345678"});
  env_.NewTranslators("baidu").Refresh();
  EXPECT_EQ(Translate("baidu", "x", "en", "zh"), "【中文】x\n") << "a later Refresh makes the same client work";
}

TEST_F(DirectChannels, YoudaoSignsRetriesAndRenews) {
  struct Case {
    const char* name;
    std::vector<std::string> errors;
    std::string text;
    // In the emoji case both symbols go but the blanks around them stay. The heart is followed by
    // the variation selector U+FE0F, which is not removed and reaches the translation.
    std::string result;
    // A rate limit is tried three times at most: two 411 codes and a success make 3 requests, and
    // a third 411 is final. Any other code ends the call after 1.
    int requests;
  };
  // Youdao signs texts of up to 20 code points whole and longer ones in a shortened form, so 20
  // and 21 lie on either side of the limit. These characters take 3 bytes each in UTF-8; counting
  // bytes would see 60 in the first case and shorten it wrongly.
  const Case cases[] = {
      {"20 code points",
       {},
       "一二三四五六七八九十一二三四五六七八九十",
       "【中文】一二三四五六七八九十一二三四五六七八九十",
       1},
      {"21 code points",
       {},
       "一二三四五六七八九十一二三四五六七八九十甲",
       "【中文】一二三四五六七八九十一二三四五六七八九十甲",
       1},
      {"emoji removed", {}, "hi 😀 ❤️", "【中文】hi  \uFE0F", 1},
      {"two rate limits, then success", {"411", "411"}, "x", "【中文】x", 3},
      {"three rate limits", {"411", "411", "411"}, "x", "error: 频率限制", 3},
      {"another code", {"302"}, "x", "error: trans failed: text: x, from: en, to: zh-CHS, errorCode: 302", 1},
      // Only the rate limit itself is retried, not a failure whose text names it.
      {"text naming the rate limit",
       {"302"},
       "频率限制",
       "error: trans failed: text: 频率限制, from: en, to: zh-CHS, errorCode: 302",
       1},
      // The code is compared as text: numbers match no code.
      {"numeric 411", {"=411"}, "x", "error: trans failed: text: x, from: en, to: zh-CHS, errorCode: 411", 1},
      {"numeric 0", {"=0"}, "x", "error: trans failed: text: x, from: en, to: zh-CHS, errorCode: 0", 1},
  };
  for (const auto& c : cases) {
    Providers().QueueErrors("/youdao/api", c.errors);
    const int before = Providers().Calls("/youdao/api");
    EXPECT_EQ(Translate("youdao", c.text, "en", "zh-CHS"), c.result) << c.name;
    EXPECT_EQ(Providers().Calls("/youdao/api") - before, c.requests) << c.name;
  }
  const int fetches = KeyFetches();
  Providers().QueueErrors("/youdao/api", {"108"});
  EXPECT_EQ(Translate("youdao", "x", "en", "zh-CHS"), kRenewed);
  EXPECT_EQ(KeyFetches() - fetches, 1);

  // The switch stays on until it is turned off. With the wrong content type the reply is not read
  // as JSON, and the caller gets a parse error in place of a translation.
  Providers().SetWrongContentType(true);
  EXPECT_EQ(Translate("youdao", "x", "en", "zh-CHS"), "error: unexpected end of JSON input");
  Providers().SetWrongContentType(false);
}

TEST_F(DirectChannels, YoudaoDeadlineEndsTheWaitWhileTheWorkerSleeps) {
  // Three rate limits would keep the worker pausing and trying again if nothing stopped it. The
  // caller waits apart from the worker, so the deadline can end the wait in the middle of a pause.
  Providers().QueueErrors("/youdao/api", {"411", "411", "411"});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Translate("youdao", "x", "en", "zh-CHS", {.deadline = started + 60ms, .clock = &env_.services().clock}),
            "error: context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms + 60ms) << "not after the worker's pause";
  // The worker may outlive the call. Counting requests before it is idle could miss a further
  // attempt that is still to come.
  ASSERT_TRUE(env_.services().workers.WaitIdle(10s));
  EXPECT_EQ(Providers().Calls("/youdao/api"), 1) << "the worker stopped once the caller gave up";
}

TEST_F(DirectChannels, YoudaoBatchAndPicture) {
  // The emoji is removed from the source as well as from the translation: "one 😀" comes back as
  // "one " with its blank.
  EXPECT_EQ(Batch("youdao", {"one 😀", "two", "三"}, "auto", "en"), "{one |[en] one }{two|[en] two}{三|[en] 三}");
  const auto form = Providers().Requests().back().body;
  // The texts go out in one request as repeated q fields, in order. "one+" is "one" with its
  // remaining blank, and %E4%B8%89 is 三 in UTF-8.
  EXPECT_NE(form.find("q=one+&q=two&q=%E4%B8%89"), std::string::npos) << form;
  Providers().QueueErrors("/youdao/v2/api", {"411"});
  // A single 411 is enough here: unlike the single call, the batch does not try again.
  EXPECT_EQ(Batch("youdao", {"x"}, "en", "zh"), "error: 请求频率过高");
  Providers().QueueErrors("/youdao/v2/api", {"108"});
  EXPECT_EQ(Batch("youdao", {"x"}, "en", "zh"), "error: 翻译失败, 错误码: 108") << "the batch never renews the key";

  auto image = env_.TranslateImage("youdao", {.format = "jpg", .image = "jpeg-bytes", .from = "en", .to = "zh-CHS"});
  ASSERT_TRUE(image);
  // "jpeg-bytes" has 10 bytes, which make 16 characters in Base64: four groups of up to three
  // bytes, four characters each.
  EXPECT_EQ((*image)["image"], "rendered:16");
  Providers().SetWrongContentType(true);
  image = env_.TranslateImage("youdao", {.format = "jpg", .image = "jpeg-bytes", .from = "en", .to = "zh-CHS"});
  // Turned off before the assertion, because a failing ASSERT leaves the test at once.
  Providers().SetWrongContentType(false);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message, "翻译失败");
  Providers().QueueErrors("/youdao/ocrtransapi", {"411"});
  image = env_.TranslateImage("youdao", {.format = "jpg", .image = "x", .from = "en", .to = "zh-CHS"});
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message, "翻译失败, 错误码: 411");
}

TEST_F(DirectChannels, DeeplJoinsPieces) {
  // The translations are stored for pieces without "。". They match only if the client splits the
  // text there and sends the pieces without the mark.
  Providers().SetDeeplTranslation("你好", "Hello");
  Providers().SetDeeplTranslation("今天天气很好", "The weather is nice today.");
  Providers().SetDeeplTranslation("真的吗", "Really?");
  Providers().SetDeeplTranslation("是的", "Yes.");
  Providers().SetDeeplTranslation("好", "Fine.");
  Providers().SetDeeplTranslation("棒", "Great!");
  struct Case {
    std::string text, result;
  };
  // Pieces are joined with a blank, and a full stop at the very end is dropped: "Hello" gains ". "
  // before the next piece, and "today." loses its stop. A piece that already ends in a mark gets
  // no second one, as in "Really? Yes", and a final "!" stays.
  const Case cases[] = {
      {"你好。今天天气很好。", "Hello. The weather is nice today"},
      {"真的吗。是的", "Really? Yes"},
      {"好", "Fine"},
      {"棒", "Great!"},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate("deepl", c.text, "ZH", "EN"), c.result) << c.text;
  EXPECT_EQ(Batch("deepl", {"你好。今天天气很好。", "棒"}, "ZH", "EN"),
            "{你好。今天天气很好。|Hello. The weather is nice today}{棒|Great!}");
}

TEST_F(DirectChannels, DeeplSourceLanguage) {
  struct Case {
    bool batch;
    std::string from;
    std::string sent;  // "" when no source_lang is sent
  };
  // Single and batch calls treat the source differently. A single call leaves out only the
  // lower-case "auto" and cuts a region, so "EN-GB" becomes "EN"; "AUTO" is sent as it stands. A
  // batch leaves out "AUTO" too and keeps the region, so "en-us" becomes "EN-US".
  const Case cases[] = {{false, "auto", ""},     {false, "EN-GB", "EN"}, {false, "zh", "ZH"},
                        {false, "AUTO", "AUTO"}, {true, "AUTO", ""},     {true, "en-us", "EN-US"}};
  for (const auto& c : cases) {
    if (c.batch) Batch("deepl", {"x"}, c.from, "de");
    else Translate("deepl", "x", c.from, "de");
    auto body = nlohmann::json::parse(Providers().Requests().back().body);
    EXPECT_EQ(body.contains("source_lang") ? body["source_lang"].get<std::string>() : "", c.sent) << c.from;
    EXPECT_EQ(body["target_lang"], "DE");
  }
}

TEST_F(DirectChannels, DeeplReportsRejectedKeysBeforeTakingTheNext) {
  env_.accounts().AddKey({.channel = "deepl", .appKey = "second-key", .comment = "Pro"});
  // Builds the client from the sandbox key, so the 456 below strikes that key while the second one
  // waits in the pool.
  EXPECT_EQ(Translate("deepl", "x", "EN", "ZH"), "【中文】x");
  Providers().QueueErrors("/deepl-free/v2/translate", {"456"});
  // The rejected key is reported first and the next one taken afterwards. In the other order the
  // account server could hand out the same key again.
  EXPECT_EQ(Translate("deepl", "x", "EN", "ZH"), kRenewed);
  const auto reports = env_.accounts().KeyReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["app_key"], "sandbox-deepl-key:fx");
  EXPECT_EQ(reports[0]["channel"], "deepl");
  EXPECT_EQ(reports[0]["status"], 2);
  EXPECT_EQ(reports[0]["comment"], "");
  EXPECT_EQ(Translate("deepl", "y", "EN", "ZH"), "【中文】y");
  const auto last = Providers().Requests().back();
  EXPECT_EQ(last.path, "/deepl-pro/v2/translate") << "the next key's plan, named in any letter case";
  EXPECT_EQ(last.headers.Get("Authorization"), "DeepL-Auth-Key second-key");

  Providers().QueueErrors("/deepl-pro/v2/translate", {"500"});
  // A 500 speaks against the service, not the key, so the provider's own message and status are
  // passed on.
  EXPECT_EQ(Translate("deepl", "z", "EN", "ZH"), "error: deepl translate error: sandbox 500 (status 500)");
  EXPECT_EQ(env_.accounts().KeyReports().size(), 1u) << "other statuses keep the key";
}

// DeepL refuses a key it does not know with 403 and an empty body: the
// status alone makes it a rejection; the body's message counts where it is
// JSON, the status's description where it is not.
TEST_F(DirectChannels, DeeplStatusDecidesWhateverTheBody) {
  // The client has to hold the sandbox key before the pool is swapped. The next call then goes out
  // with a key the server no longer knows, without any queued error.
  EXPECT_EQ(Translate("deepl", "x", "EN", "ZH"), "【中文】x");
  env_.accounts().RemoveKeys("deepl");  // DeepL no longer knows the client's key
  env_.accounts().AddKey({.channel = "deepl", .appKey = "second-key", .comment = "free"});
  EXPECT_EQ(Translate("deepl", "x", "EN", "ZH"), kRenewed);
  const auto reports = env_.accounts().KeyReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["app_key"], "sandbox-deepl-key:fx");
  EXPECT_EQ(reports[0]["status"], 2);
  EXPECT_EQ(Translate("deepl", "y", "EN", "ZH"), "【中文】y");
  EXPECT_EQ(Providers().Requests().back().headers.Get("Authorization"), "DeepL-Auth-Key second-key");

  Providers().SetFault("/deepl-free/v2/translate", {.status = 502, .times = 1});  // {"msg": ...}: no message
  EXPECT_EQ(Translate("deepl", "z", "EN", "ZH"), "error: deepl translate error: Internal error (status 502)");
  EXPECT_EQ(env_.accounts().KeyReports().size(), 1u) << "other statuses keep the key";
}

// A text of white space and "。" only has nothing to send (DeepL refuses an
// empty list of texts): its translation is the empty text.
TEST_F(DirectChannels, DeeplSendsNothingForATextWithoutPieces) {
  const auto sent = Providers().Requests().size();
  // Splitting at "。" leaves only an ordinary blank, the wide blank U+3000 and another ordinary
  // blank, none of which counts as a piece.
  EXPECT_EQ(Translate("deepl", " 。\u3000。 ", "EN", "ZH"), "");
  // The text without pieces keeps its place in the batch with an empty translation, so results
  // still line up with the texts.
  EXPECT_EQ(Batch("deepl", {"。", "a"}, "EN", "ZH"), "{。|}{a|【中文】a}");
  EXPECT_EQ(Providers().Requests().size(), sent + 1) << "only the text with a piece went out";
}

// Every peer sees the program named in User-Agent; DeepL's stand-in, like
// DeepL, refuses a request without one.
TEST_F(DirectChannels, EveryPeerIsToldWhoCalls) {
  // The first three channels go to the providers directly, the two proxy channels through the
  // relay, so one pass reaches both kinds of peer.
  for (const char* channel : {"baidu", "youdao", "deepl", "google-proxy", "deepl-proxy"})
    EXPECT_EQ(Translate(channel, "x", "en", "zh").rfind("error", 0), std::string::npos) << channel;
  const std::set<std::string> agent{http::UserAgent()};
  // The servers collect the agents they have seen in a set. Equality with a set of one means that
  // no request came under another name.
  EXPECT_EQ(env_.accounts().Agents(), agent);
  EXPECT_EQ(env_.relay().Agents(), agent);
  EXPECT_EQ(Providers().Agents(), agent);

  std::string base = env_.AccountUrl();
  base.resize(base.size() - std::string("/api/v1").size());
  // Key and body are valid, so the missing header is the only reason left for a refusal.
  const auto bare = testsupport::Send(
      {.method = "POST",
       .url = base + "/deepl-free/v2/translate",
       .headers = {"Authorization: DeepL-Auth-Key sandbox-deepl-key:fx", "Content-Type: application/json"},
       .body = R"({"auth_key":"sandbox-deepl-key:fx","target_lang":"ZH","text":["x"]})"});
  EXPECT_EQ(bare.status, 400);
  EXPECT_EQ(bare.body, R"({"message":"User-Agent header missing."})");
}

TEST_F(DirectChannels, DeeplWithoutAKeyAsksAgainUntilOneComes) {
  env_.accounts().RemoveKeys("deepl");
  const std::string noKey = "error: deepl translate error: 当前渠道无有效的key";
  // A first call gets the building of the client out of the way, so the counts below cover only
  // what a request itself asks for.
  EXPECT_EQ(Translate("deepl-confirm", "x", "EN", "ZH"), noKey);
  int fetches = KeyFetches();
  EXPECT_EQ(Batch("deepl", {"a", "b", "c"}, "EN", "ZH"), noKey);
  EXPECT_EQ(KeyFetches() - fetches, 1) << "asked once for the batch, not once per text";
  fetches = KeyFetches();
  EXPECT_EQ(Translate("deepl-confirm", "x", "EN", "ZH"), noKey);
  EXPECT_EQ(KeyFetches() - fetches, 1) << "asked once for the request";

  env_.accounts().AddKey({.channel = "deepl", .appKey = "late-key:fx", .comment = "free"});
  EXPECT_EQ(Translate("deepl-confirm", "x", "EN", "ZH"), "【中文】x") << "the key handed out later, without a restart";
  EXPECT_EQ(Batch("deepl", {"a"}, "EN", "ZH"), "{a|【中文】a}");
  fetches = KeyFetches();
  EXPECT_EQ(Translate("deepl", "y", "EN", "ZH"), "【中文】y");
  EXPECT_EQ(KeyFetches(), fetches) << "with a key nothing is asked";
}

namespace {

// Hands out one key per call; the first call waits until the test lets it go.
class BlockingKeyStore : public providers::APIKeyStore {
 public:
  explicit BlockingKeyStore(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  // The call number is taken before waiting, so the blocked first call still returns keys_[0] even
  // if the second call has meanwhile returned keys_[1]. Waiting on the condition variable gives up
  // the mutex, which is what lets that second call in. at() throws if more calls come than there
  // are keys.
  std::vector<providers::TransKey> GetAPIKeys(const std::string& channel, int) override {
    std::unique_lock lock(m_);
    const std::size_t call = calls_++;
    if (call == 0) {
      blocked_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
    }
    providers::TransKey key;
    key.Channel = channel;
    key.AppKey = keys_.at(call);
    key.Comment = "free";
    return {key};
  }
  utils::Status RemoveKey(const std::string&, const std::string&, const std::string&, std::int64_t) override {
    return {};
  }
  // Gives up after 5 seconds and returns false, so the test can let the other thread go and fail
  // instead of hanging.
  bool WaitUntilBlocked() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return blocked_; });
  }
  // notify_all is needed because one condition variable serves two different waits, for blocked_
  // and for released_.
  void Release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> keys_;
  // The counter and both flags are read and written only under m_.
  std::size_t calls_ = 0;
  bool blocked_ = false, released_ = false;
};

}  // namespace

// A refresh that waited for another one builds from the key as it is once it
// has the lock, so the client always uses the current key.
TEST_F(DirectChannels, DeeplRefreshBuildsFromTheKeyItFindsUnderTheLock) {
  // The server must know the second key as well, so that the last translation succeeds whichever
  // of the two is current in the end.
  env_.accounts().AddKey({.channel = "deepl", .appKey = "second-key:fx", .comment = "free"});
  BlockingKeyStore store({"sandbox-deepl-key:fx", "second-key:fx"});
  providers::deepl::TransDeeplClient client(store, providers::Endpoints(env_.settings().urls));
  std::thread first([&] { client.Refresh(); });  // keyless: fetches under the client lock, blocked
  // The thread has to be released and joined before FAIL returns: destroying a std::thread that is
  // still joinable ends the whole program.
  if (!store.WaitUntilBlocked()) {
    store.Release();
    first.join();
    FAIL() << "a keyless refresh did not ask the key store";
  }
  // Runs on the main thread while the first refresh still holds the client lock. FetchKey must
  // therefore not wait for that lock, or the test would hang here.
  client.FetchKey();  // a key change meanwhile: "second-key:fx" is current
  // 0 means that the second thread has not started. It is atomic because one thread writes it
  // while the other polls.
  std::atomic<pid_t> waiter{0};
  std::thread second([&] {  // waits for the first refresh
    waiter = testsupport::ThreadId();
    client.Refresh();
  });
  // Without this wait the second refresh might start only after the release, and the case of one
  // refresh waiting for another would not be tested.
  EXPECT_TRUE(testsupport::WaitFor([&] { return waiter != 0 && testsupport::BlockedOnFutex(waiter); }))
      << "the second refresh waits on the client's lock";
  store.Release();  // the first refresh's fetch makes "sandbox-deepl-key:fx" current
  first.join();
  second.join();
  ASSERT_TRUE(client.CurrentKey());
  auto done = client.Translate({.text = "x", .from = "EN", .to = "ZH"});
  ASSERT_TRUE(done) << done.error().message;
  // Compared with CurrentKey and not with a fixed name, since the rule is that client and key
  // agree.
  EXPECT_EQ(Providers().Requests().back().headers.Get("Authorization"), "DeepL-Auth-Key " + client.CurrentKey()->AppKey)
      << "the client was built from the current key";
}

TEST_F(DirectChannels, DeeplKeyWithoutAValidPlan) {
  env_.accounts().RemoveKeys("deepl");
  // The plan in the comment picks the DeepL address. An empty comment names none, so the key
  // counts as no key at all.
  env_.accounts().AddKey({.channel = "deepl", .appKey = "k", .comment = ""});
  EXPECT_EQ(Translate("deepl", "x", "EN", "ZH"), "error: deepl translate error: 当前渠道无有效的key");
}

namespace {

// A key store that hands out one fixed key.
class FixedKeys : public providers::APIKeyStore {
 public:
  explicit FixedKeys(providers::TransKey key) : key_(std::move(key)) {}
  // The same key comes back for any channel and any number of calls, so fetching again cannot
  // repair a wrong secret.
  std::vector<providers::TransKey> GetAPIKeys(const std::string&, int) override { return {key_}; }
  utils::Status RemoveKey(const std::string&, const std::string&, const std::string&, std::int64_t) override {
    return {};
  }

 private:
  providers::TransKey key_;
};

// codeN is put in without quotes and so becomes a JSON number. With withList the reply also holds
// a filled translation list, to show that the error wins over it.
std::string ByteDanceError(const std::string& codeN, bool withList) {
  return std::string("{") + (withList ? R"("TranslationList":[{"Translation":"filled"}],)" : "") +
         R"("ResponseMetadata":{"RequestId":"r","Action":"TranslateText","Error":{"CodeN":)" + codeN +
         R"(,"Code":"SomeError","Message":"sandbox"}}})";
}

}  // namespace

TEST_F(DirectChannels, ByteDanceSignsTranslatesAndBatches) {
  testsupport::TempDir logs;
  logging::Install(
      std::make_shared<logging::Logger>(logging::LoggerOptions{}),
      std::make_shared<logging::Logger>(logging::LoggerOptions{
          .file = std::make_unique<logging::RotatingFile>(logs / "app.log", 1 << 20, std::chrono::hours(24)),
          .toStderr = false}));
  // The client prints the raw reply to standard output as the status, a blank and the body.
  // Capturing it lets the test check that line.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Batch("byteDance", {"a", "b", "c"}, "auto", "en"), "{a|[en] a}{b|[en] b}{c|[en] c}");
  const auto printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(printed.starts_with(R"(200 {"TranslationList":[{"Translation":"[en] a")")) << printed;
  EXPECT_TRUE(printed.ends_with("}\n")) << printed;
  EXPECT_EQ(Translate("byteDance", "d", "Auto", "zh"), "【中文】d");
  // Three texts travel in one request. The batch turns "auto" into an empty SourceLanguage, while
  // the single call sends "Auto" unchanged.
  const std::vector<std::string> bodies = {R"({"SourceLanguage":"","TargetLanguage":"en","TextList":["a","b","c"]})",
                                           R"({"SourceLanguage":"Auto","TargetLanguage":"zh","TextList":["d"]})"};
  EXPECT_EQ(env_.byteDance().Bodies(), bodies) << "both signed with the sandbox's key";

  struct Case {
    const char* name;
    std::string body;  // the stand-in's answer
    bool batch;
    std::string result;
  };
  // The number of translations is checked in one direction only: three for two texts is an error,
  // one for two texts gives the single pair {x|1}. That same case uses lower-case field names,
  // which are accepted too.
  const Case cases[] = {
      {"another service code, with a list", ByteDanceError("100010", true), false, "error: 接口异常，请稍后再试"},
      {"another service code, without a list", ByteDanceError("100010", false), true, "error: 接口异常，请稍后再试"},
      {"an empty list for a single text", R"({"TranslationList":[]})", false, "error: 接口异常，请稍后再试"},
      {"more translations than texts",
       R"({"TranslationList":[{"Translation":"1"},{"Translation":"2"},{"Translation":"3"}]})", true,
       "error: 接口异常，请稍后再试"},
      {"fewer translations than texts", R"({"translationList":[{"translation":"1"}]})", true, "{x|1}"},
      {"not JSON", "<html>busy</html>", false, "error: "},
  };
  for (const auto& c : cases) {
    env_.byteDance().QueueBodies({c.body});
    testing::internal::CaptureStdout();
    const auto result = c.batch ? Batch("byteDance", {"x", "y"}, "en", "de") : Translate("byteDance", "x", "en", "de");
    (void)testing::internal::GetCapturedStdout();
    // Compared as a prefix, since the detail after "error: " for a body that is not JSON is left
    // open.
    EXPECT_TRUE(result.starts_with(c.result)) << c.name << ": " << result;
  }

  env_.byteDance().SetFault("/bytedance/", {.status = 500, .times = 1});
  EXPECT_TRUE(Translate("byteDance", "x", "en", "de").starts_with("error: api TranslateText http code 500 body "));
  env_.byteDance().SetFault("/bytedance/", {.status = 502, .times = 1});
  // "y z" contains a blank itself, so in the log the list of two texts reads [x y z], without a
  // visible border between the items.
  EXPECT_TRUE(Batch("byteDance", {"x", "y z"}, "en", "de").starts_with("error: api TranslateText http code 502 "));

  // Records and lists are logged in their plain forms: members in braces,
  // items in brackets, separated by blanks.
  logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                   std::make_shared<logging::Logger>(logging::LoggerOptions{}));
  // Read only after the loggers have been replaced, when the file is no longer the target of new
  // records.
  const auto log = ReadFile(logs / "app.log");
  for (const char* line : {"接口异常, error: {100010 SomeError sandbox}",
                           "翻译失败, code: 500, text: x, err: api TranslateText http code 500 body ",
                           "翻译失败, code: 502, text: [x y z], err: api TranslateText http code 502 body "})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(DirectChannels, ByteDanceTakesTheCurrentKeyOnCode100009) {
  EXPECT_EQ(Translate("byteDance", "x", "en", "de"), "[de] x");
  // A copy taken before the pool is emptied, so the old key can be put back behind the new one.
  // Both are then known to the service, and their order decides which is handed out.
  const auto first = env_.accounts().Keys();
  const sandbox::SandboxKey next{.channel = "byteDance", .appId = "AKLTsandbox-next", .appKey = "next-secret"};
  env_.accounts().RemoveKeys("byteDance");
  env_.accounts().AddKey(next);  // now the first key handed out; the old one still signs
  for (const auto& k : first)
    if (k.channel == "byteDance") env_.accounts().AddKey(k);

  const int fetches = KeyFetches();
  const int calls = env_.byteDance().Calls("/bytedance/");
  env_.byteDance().QueueBodies({ByteDanceError("100009", true)});
  // The reply also holds a filled list, but code 100009 makes the client fetch the current key and
  // fail this request.
  EXPECT_EQ(Translate("byteDance", "x", "en", "de"), kRenewed);
  EXPECT_EQ(KeyFetches(), fetches + 1);
  EXPECT_EQ(env_.byteDance().Calls("/bytedance/"), calls + 1) << "the request is not repeated";

  env_.accounts().RemoveKeys("byteDance");
  env_.accounts().AddKey(next);
  // Only the new key is left on the server now, so a signature made with the old one would be
  // refused.
  EXPECT_EQ(Translate("byteDance", "y", "en", "de"), "[de] y") << "signed with the new key";
  env_.NewTranslators("byteDance").Refresh();
  EXPECT_EQ(KeyFetches(), fetches + 1) << "Refresh rebuilds the client without fetching";
}

TEST_F(DirectChannels, ByteDanceRefusedSignatureAndHungService) {
  providers::TransKey key;
  key.Channel = "byteDance";
  key.AppId = sandbox::Sandbox::kByteDanceAccessKey;
  // The access key is the right one and only the secret is wrong, so the service recognises the
  // caller and refuses the signature.
  key.AppKey = "not-the-secret";
  FixedKeys wrong(key);
  providers::bytedance::TransByteDanceClient client(wrong, env_.ByteDanceUrl(), 300ms);
  // InitTransKey comes first because Refresh builds the client from the key already held and does
  // not fetch one.
  client.InitTransKey();
  client.Refresh();
  auto refused = client.Translate({.text = "x", .from = "en", .to = "de"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("api TranslateText http code 401 body ")) << refused.error().message;
  EXPECT_NE(refused.error().message.find("SignatureDoesNotMatch"), std::string::npos);
  EXPECT_EQ(refused.error().status, 401);

  // The fault has no number of times and so stays for the rest of the test. This call is ended by
  // the client's own limit of 300 ms.
  env_.byteDance().SetFault("/bytedance/", {.delay = 30s});
  auto hung = client.Translate({.text = "x", .from = "en", .to = "de"});
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().Is(utils::ErrorKind::Timeout)) << hung.error().message;
  // The caller's deadline ends the call long before the client's own limit.
  providers::bytedance::TransByteDanceClient patient(wrong, env_.ByteDanceUrl(), 60s);
  patient.InitTransKey();
  patient.Refresh();
  const auto started = std::chrono::steady_clock::now();
  auto late = patient.Translate({.text = "x",
                                 .from = "en",
                                 .to = "de",
                                 .bounds = {.deadline = started + 300ms, .clock = &env_.services().clock}});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(utils::ErrorKind::Timeout)) << late.error().message;
  // 20 s lies below both the service's delay of 30 s and the client's limit of 60 s, so only the
  // deadline of 300 ms can have ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  // A later deadline does not lengthen the client's own limit.
  const auto again = std::chrono::steady_clock::now();
  auto bounded = client.Translate(
      {.text = "x", .from = "en", .to = "de", .bounds = {.deadline = again + 60s, .clock = &env_.services().clock}});
  ASSERT_FALSE(bounded);
  EXPECT_TRUE(bounded.error().Is(utils::ErrorKind::Timeout)) << bounded.error().message;
  // The earlier of the two limits counts: the client's 300 ms ends the call although the caller
  // would allow 60 s.
  EXPECT_LT(std::chrono::steady_clock::now() - again, 20s);
  EXPECT_FALSE(env_.TranslateImage("byteDance", {.format = "png", .from = "en", .to = "de"}));
}
