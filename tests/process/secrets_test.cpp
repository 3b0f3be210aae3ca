#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "sandbox.hpp"
#include "support/backend.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "utils/encrypt/base64.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
using json = nlohmann::json;

// A run with both logs at debug level and secrets of its own (signing key, store
// passphrase, key cipher key, provider keys, the user's token) that signs
// in, refreshes every channel, translates through the relay and the direct
// channels, fails and changes an AI key and settles its bills: no log file
// and neither output stream contains any of the secrets.
TEST(Secrets, NeverReachTheLogs) {
  // (the key cipher key is an AES-128 key: 16 bytes)
  const std::string signingKey = "sign-Zq81LmW0pXv3", passphrase = "pass-Hk29QwErTy55", cipherKey = "ciph-Ra7e93Kd01L";
  auto box = sandbox::Sandbox::Start({signingKey, cipherKey, 0});
  ASSERT_TRUE(box);
  auto& peers = *box.value();
  peers.Accounts().AddUser({.id = "10001", .name = "demo", .balance = 100000, .mixed = 1});
  const auto token = peers.Accounts().IssueToken("10001");
  const std::string baiduKey = "bdkey-Xy7Q2mNp", youdaoSecret = "ydsec-Lp0Wc8Rt", deeplKey = "dlkey-Mv4Ns6Ke:fx",
                    gptKey = "sk-reply-Tq3Vb9Xc2Pw8Zr5L", nextGptKey = "sk-reply-Hy6Jk2Qm7Wn4Bv1D";
  peers.Accounts().RemoveKeys("baidu");
  peers.Accounts().RemoveKeys("youdao");
  peers.Accounts().RemoveKeys("deepl");
  peers.Accounts().RemoveKeys("chatgpt-local-reply");
  peers.Accounts().AddKey({.channel = "baidu", .appId = "20991231000077", .appKey = baiduKey});
  peers.Accounts().AddKey({.channel = "youdao", .appId = "yd-app-5521", .appKey = youdaoSecret});
  peers.Accounts().AddKey({.channel = "deepl", .appKey = deeplKey, .comment = "free"});
  for (const auto& key : {gptKey, nextGptKey})
    peers.Accounts().AddKey(
        {.channel = "chatgpt-local-reply", .appKey = key, .comment = json{{"url", peers.OpenAIUrl()}}.dump()});
  peers.OpenAI().QueueErrors("/audio/transcriptions", {401});

  Backend b;
  b.env["LNV_SIGNING_KEY"] = signingKey;
  b.env["LNV_DB_PASSPHRASE"] = passphrase;
  b.env["LNV_KEY_CIPHER_KEY"] = cipherKey;
  b.env["LNV_ACCOUNT_URL"] = peers.AccountUrl();
  b.env["LNV_ACCOUNT_TEST_URL"] = peers.AccountUrl();
  b.env["LNV_BAIDU_URL"] = peers.BaseUrl() + "/baidu";
  b.env["LNV_YOUDAO_URL"] = peers.BaseUrl() + "/youdao";
  b.env["LNV_DEEPL_FREE_URL"] = peers.BaseUrl() + "/deepl-free";
  b.env["LNV_OPENAI_URL"] = peers.OpenAIUrl();
  const int port = FreePort();
  // Development mode with both logs at debug level: every line is written.
  b.DevConfig(DevDefaults(port), R"({"logger":{"level":"debug"},"core_logger":{"level":"debug"}})");
  auto p = b.Start({"-env", "dev", "-port", "0"});  // port 0: the configured one
  ASSERT_TRUE(WaitForApi(port, 15s)) << p->Stdout() << p->Stderr().substr(0, 3000);
  auto post = [&](const std::string& path, const json& body) {
    return Send({.method = "POST",
                 .url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/trans/" + path,
                 .headers = {"x-token: " + token, "Content-Type: application/json"},
                 .body = body.dump()});
  };
  ASSERT_EQ(post("init", {{"baseUrl", peers.AccountUrl()}}).status, 200);
  for (const char* channel : {"youdao", "baidu", "deepl", "google"}) {
    auto a = post("text", {{"channel", channel}, {"from", "en"}, {"to", "zh"}, {"text", "hello"}});
    EXPECT_EQ(a.status, 200) << channel << a.body;
  }
  EXPECT_EQ(
      post("image", {{"channel", "baidu"}, {"from", "en"}, {"to", "zh"}, {"format", "png"}, {"file", "aGk="}}).status,
      200);
  const json voice{{"channel", "google"},
                   {"to", "zh-CN"},
                   {"file", utils::encrypt::Base64Encode("good day", utils::encrypt::Alphabet::Standard, true)}};
  EXPECT_EQ(post("voice", voice).status, 500) << "the first key is refused and reported";
  EXPECT_EQ(post("voice", voice).status, 200) << "the next key works";
  // A failed relay call: its error text names the relay URL without the token.
  peers.Relay().SetFault("/google", {.status = 500, .times = 1});
  post("text", {{"channel", "google"}, {"from", "en"}, {"to", "zh-CN"}, {"text", "hello"}});
  for (int i = 0; i < 150 && peers.Accounts().Bills().empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(peers.Accounts().Bills().empty()) << "a settlement pass ran";
  p->Signal(SIGTERM);
  ASSERT_EQ(p->Wait(10s), 0);

  std::vector<std::pair<std::string, std::string>> outputs{{"stdout", p->Stdout()}, {"stderr", p->Stderr()}};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(b.root().path()))
    if (entry.is_regular_file() && entry.path().string().find("/logs/") != std::string::npos)
      outputs.emplace_back(entry.path().string(), ReadFile(entry.path()));
  ASSERT_GE(outputs.size(), 4u) << "both log files were written";
  const std::string secrets[] = {signingKey,
                                 passphrase,
                                 cipherKey,
                                 baiduKey,
                                 youdaoSecret,
                                 deeplKey,
                                 gptKey,
                                 nextGptKey,
                                 token,
                                 sandbox::Sandbox::RelayToken("youdao-proxy"),
                                 sandbox::Sandbox::RelayToken("google-proxy")};
  std::string all;
  for (const auto& [name, text] : outputs) {
    all += text;
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << name;
  }
  // What the run created holds chat texts: for its owner only.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(b.Base())) {
    if (entry.path().string().starts_with((b.Base() / "src").string())) continue;  // written by this test
    const auto mode = static_cast<unsigned>(entry.status().permissions()) & 0777;
    EXPECT_EQ(mode & 077, 0u) << entry.path() << " has mode " << std::oct << mode;
  }
  EXPECT_TRUE(std::filesystem::exists(b.Base() / "data/.lintavo.db"));
  EXPECT_TRUE(std::filesystem::is_directory(b.Base() / "voice"));
  // The lines that name keys were written, with the keys masked.
  EXPECT_NE(all.find("refresh gptkey成功, 新的key: sk-r****Zr5L"), std::string::npos);
  EXPECT_NE(all.find("reload gpt key: sk-r****"), std::string::npos);
}
