// The Windows build of the back end (lintavo_backend.exe, named by
// LNV_WINDOWS_BACKEND) run under wine against the sandbox peers, which run
// here in the test. wine sets USERPROFILE from its own profile, so a
// production start keeps its work directory in the prefix's Documents folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "config/settings.hpp"
#include "sandbox.hpp"
#include "support/backend.hpp"
#include "support/http_client.hpp"
#include "test_certificates.hpp"
#include "utils/encrypt/base64.hpp"

using namespace testsupport;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// wine needs a few seconds for its first start in a prefix.
constexpr auto kStartLimit = 60s;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

template <class Condition>
bool Eventually(std::chrono::milliseconds limit, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The back end's address on this machine, with `path`.
std::string Local(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

fs::path WineRun() { return fs::path(LNV_SOURCE_DIR) / "cmake/wine_run.sh"; }

// Whether wine runs here at all (the runner ends with 77 where it cannot).
bool WineStarts() {
  static const bool kStarts = [] {
    const int status = std::system((WineRun().string() + " cmd.exe /c exit 0 >/dev/null 2>&1").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return kStarts;
}

class UnderWine : public testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("LNV_WINDOWS_BACKEND");
    const char* prefix = std::getenv("WINEPREFIX");
    if (!exe || !prefix) GTEST_SKIP() << "LNV_WINDOWS_BACKEND and WINEPREFIX name the Windows build and its prefix";
    if (!WineStarts()) GTEST_SKIP() << "wine cannot start here";
    exe_ = exe;
    prefix_ = prefix;
    // Every test starts without a store or logs. The work folder must lie in
    // the prefix: a Documents linked out of it would take a user's own
    // folder along (cmake/wine_prefix.sh makes the prefix's folders its own).
    std::error_code ec;
    const auto work = fs::weakly_canonical(Work(), ec), root = fs::weakly_canonical(prefix_, ec);
    ASSERT_TRUE(std::mismatch(root.begin(), root.end(), work.begin(), work.end()).first == root.end())
        << work << " lies outside the wine prefix " << root;
    fs::remove_all(Work(), ec);
    const auto settings = config::LoadSettings();
    auto box = sandbox::Sandbox::Start({settings.signingKey, settings.keyCipherKey, 0});
    ASSERT_TRUE(box);
    peers_ = std::move(box.value());
    peers_->Accounts().AddUser({.id = "10001", .name = "demo", .balance = 1000});
    token_ = peers_->Accounts().IssueToken("10001");
    env_ = {{"WINEPREFIX", prefix_.string()},
            {"HOME", base_.path().string()},
            {"LNV_ACCOUNT_URL", peers_->AccountUrl()},
            {"LNV_ACCOUNT_TEST_URL", peers_->AccountUrl()},
            {"LNV_BAIDU_URL", peers_->BaseUrl() + "/baidu"},
            {"LNV_YOUDAO_URL", peers_->BaseUrl() + "/youdao"},
            {"LNV_OPENAI_URL", peers_->OpenAIUrl()},
            {"LNV_VOLC_URL", peers_->ByteDanceUrl()}};
  }

  // Replaces the peers with a sandbox that serves them over TLS only, its
  // certificate from a test CA made here; the same user signs in there.
  void UseTlsPeers() {
    const auto settings = config::LoadSettings();
    auto box = sandbox::Sandbox::Start(
        {settings.signingKey, settings.keyCipherKey, 0, sandbox::SandboxTls{ca_.Issue({.names = {"localhost"}})}});
    ASSERT_TRUE(box);
    peers_ = std::move(box.value());
    peers_->Accounts().AddUser({.id = "10001", .name = "demo", .balance = 1000});
    token_ = peers_->Accounts().IssueToken("10001");
    for (auto& [name, url] : env_)
      if (name.ends_with("_URL")) url = peers_->BaseUrl() + url.substr(url.find('/', url.find("//") + 2));
  }
  // Starts the back end in a private mount namespace whose system bundle,
  // which wine's crypt32 reads when it builds a chain, holds the test CA
  // beside the system's roots. Null when no namespace can be made here.
  std::unique_ptr<Process> StartTrustingTheTestCa(const std::vector<std::string>& args) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) return nullptr;
    const auto bundle = base_.Write("bundle.crt", ReadText(kSystemBundle) + "\n" + ca_.CertificatePem());
    std::vector<std::string> all{"-m",
                                 "/bin/sh",
                                 "-c",
                                 "mount --bind \"$0\" " + std::string(kSystemBundle) + " && exec \"$@\"",
                                 bundle.string(),
                                 WineRun().string(),
                                 exe_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<Process>("/usr/bin/unshare", all, env_, base_.path());
  }
  static constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

  // The production work directory: Documents below the prefix user's profile.
  fs::path Work() const {
    std::error_code ec;
    for (const auto& user : fs::directory_iterator(prefix_ / "drive_c/users", ec))
      if (user.path().filename() != "Public") return user.path() / "Documents/lintavo";
    return prefix_ / "drive_c/users/unknown/Documents/lintavo";
  }
  std::string CoreLog() const { return ReadText(Work() / "logs/lnv-core.log"); }

  std::unique_ptr<Process> Start(const std::vector<std::string>& args) {
    std::vector<std::string> all{exe_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<Process>(WineRun(), all, env_, base_.path());
  }

  HttpAnswer Post(int port, const std::string& path, const json& body) {
    return Send({.method = "POST",
                 .url = Local(port, "/api/v1/trans/") + path,
                 .headers = {"x-token: " + token_, "Content-Type: application/json"},
                 .body = body.dump(),
                 .timeoutMs = 30000});
  }
  HttpAnswer Translate(int port, const std::string& text) {
    return Post(port, "text", {{"channel", "youdao"}, {"from", "en"}, {"to", "zh-CHS"}, {"text", text}});
  }
  // Ends the back end through its exit route: wine has no console to send
  // it a control event.
  void Exit(int port, Process& p) {
    EXPECT_EQ(Get(Local(port, "/api/exit")).status, 200);
    EXPECT_EQ(p.Wait(30s), 0) << p.Stdout() << p.Stderr();
  }
  // The threads of the running program (wine runs it in the launched process).
  static int Threads(const Process& p) {
    std::ifstream status("/proc/" + std::to_string(p.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
  }

  fs::path exe_, prefix_;
  TempDir base_;
  sandbox::TestCa ca_{"lintavo wine test CA"};
  std::unique_ptr<sandbox::Sandbox> peers_;
  std::string token_;
  std::map<std::string, std::string> env_;
};

}  // namespace

// The sandbox demo: start, hello, a text translation behind the token gate
// with its bill settled, a voice message, and the exit route with status 0.
TEST_F(UnderWine, SandboxDemo) {
  const int port = FreePort();
  auto p = Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << p->Stdout() << p->Stderr();

  EXPECT_EQ(Send({.method = "POST",
                  .url = Local(port, "/api/v1/trans/text"),
                  .headers = {"Content-Type: application/json"},
                  .body = R"({"channel":"youdao","from":"en","to":"zh-CHS","text":"hello"})"})
                .status,
            401)
      << "no token, no translation";
  auto text = Translate(port, "hello from wine");
  EXPECT_EQ(text.status, 200) << text.body;
  EXPECT_TRUE(Contains(text.body, "hello from wine")) << text.body;

  const json voice{{"channel", "google"},
                   {"to", "zh-CN"},
                   {"file", utils::encrypt::Base64Encode("good day", utils::encrypt::Alphabet::Standard, true)}};
  auto heard = Post(port, "voice", voice);
  EXPECT_EQ(heard.status, 200) << heard.body;
  EXPECT_TRUE(fs::is_directory(base_.path() / "voice")) << "the audio lands below the working directory";

  // The first settlement pass comes 10 s after the start.
  ASSERT_TRUE(Eventually(30s, [&] {
    for (const auto& bill : peers_->Accounts().Bills())
      if (bill.value("origin", "") == "hello from wine") return true;
    return false;
  })) << "the text's bill was settled";
  EXPECT_LT(peers_->Accounts().User("10001")->balance, 1000);

  // The console's status, with the process figures Windows gives.
  json status;
  EXPECT_TRUE(Eventually(10s,
                         [&] {
                           status = json::parse(Get(Local(port, "/api/v1/status")).body, nullptr, false);
                           return status.is_object() && status["bills"]["lastPass"].is_object() &&
                                  status["bills"]["lastPass"]["outcome"] == "settled";
                         }))
      << "the pass that settled the bill is shown: " << status.dump();
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["user"]["id"], "10001");
  EXPECT_GT(status["process"]["residentBytes"].get<std::uint64_t>(), 1u << 20);
  EXPECT_GT(status["process"]["threads"].get<int>(), 1);
  EXPECT_TRUE(Contains(status["dataDir"].get<std::string>(), "Documents")) << status.dump();

  // The diagnostic routes: what Windows cannot give is refused with a reason.
  const std::string debug = Local(port, "/debug/pprof/");
  EXPECT_TRUE(Contains(Get(debug + "cmdline").body, "lintavo_backend.exe" + std::string(1, '\0') + "-port"));
  EXPECT_TRUE(Contains(Get(debug + "trace?seconds=1").body, "id\tstate\tcpu_ms\tname"));
  const auto profile = Get(debug + "profile?seconds=1");
  EXPECT_EQ(profile.status, 500);
  EXPECT_TRUE(Contains(profile.body, "CPU profiles are not available on Windows")) << profile.body;

  Exit(port, *p);
  EXPECT_TRUE(Contains(CoreLog(), "[lnv-core] process has exited!")) << CoreLog();
  EXPECT_TRUE(fs::exists(Work() / "data/.lintavo.db"));
}

// Ctrl+C typed at the console the back end runs in ends it as SIGINT does on
// Linux: at once, with status 0. The console is a pseudo-terminal from
// script(1), whose keyboard is a FIFO the test writes to.
TEST_F(UnderWine, CtrlCAtTheConsoleEndsTheProcessWithStatus0) {
  const auto keys = base_.path() / "keys";
  ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
  const int port = FreePort();
  const std::string command = WineRun().string() + " " + exe_.string() + " -port " + std::to_string(port);
  // The terminal's own SIGINT is ignored: on Windows, Ctrl+C reaches a
  // console program only as the control event wine's console makes of it.
  Process p("/bin/bash", {"-c", "trap '' INT; exec script -qefc \"$0\" /dev/null < keys", command}, env_, base_.path());
  const int keyboard = ::open(keys.c_str(), O_WRONLY);  // waits for the console to open its end
  ASSERT_GE(keyboard, 0);
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << p.Stdout();
  ASSERT_EQ(::write(keyboard, "\x03", 1), 1);
  EXPECT_EQ(p.Wait(30s), 0) << p.Stdout();
  ::close(keyboard);
  EXPECT_TRUE(Contains(CoreLog(), "[lnv-core] received signal: interrupt")) << CoreLog();
}

// A bill written just before the process is killed survives in the store on
// Windows too, and the next run settles it.
TEST_F(UnderWine, BillsSurviveAKill) {
  env_["LNV_SETTLEMENT_PERIOD_MS"] = "1000";
  const int port = FreePort();
  // The account server refuses every settlement until the kill, so the
  // bill is still in the store when the process dies.
  peers_->Accounts().SetFault("/trans/bill", {.status = 500});
  auto first = Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << first->Stdout() << first->Stderr();
  EXPECT_EQ(Translate(port, "before the kill").status, 200);
  first->Signal(SIGKILL);
  first->Wait(30s);
  EXPECT_TRUE(peers_->Accounts().Bills().empty()) << "killed before any settlement";
  peers_->Accounts().ClearFaults();

  auto second = Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << second->Stdout() << second->Stderr();
  EXPECT_EQ(Translate(port, "after the restart").status, 200);  // signs the user in again
  EXPECT_TRUE(Eventually(30s, [&] { return peers_->Accounts().Bills().size() >= 2; }));
  const auto bills = peers_->Accounts().Bills();
  ASSERT_EQ(bills.size(), 2u);
  EXPECT_EQ(bills[0]["origin"], "before the kill");
  EXPECT_EQ(bills[1]["origin"], "after the restart");
  Exit(port, *second);
}

// Hostile clients meet the Windows server's limits as they meet the Linux
// one's: refused heads and bodies, and a flood of idle connections past the
// connection cap that does not lock an ordinary client out.
TEST_F(UnderWine, HostileClientsAreBounded) {
  const int port = FreePort();
  auto p = Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << p->Stdout() << p->Stderr();
  const std::string hello = Local(port, "/api/hello");

  EXPECT_EQ(Get(hello, {"X-Big: " + std::string(70 * 1024, 'a')}).status, 431);
  const auto declared =
      RawExchange(port, "POST /api/v1/trans/text HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n");
  EXPECT_TRUE(declared.starts_with("HTTP/1.1 413")) << declared;
  const auto garbage = RawExchange(port, "GARBAGE\r\n\r\n");
  EXPECT_TRUE(garbage.starts_with("HTTP/1.1 400")) << garbage;

  std::vector<int> idle;
  for (int i = 0; i < 600; ++i)
    if (int fd = Connect(port); fd >= 0) idle.push_back(fd);
  EXPECT_EQ(idle.size(), 600u);
  std::this_thread::sleep_for(1s);
  const auto answer = Send({.url = hello, .timeoutMs = 20000});
  EXPECT_EQ(answer.status, 200) << "the longest-idle connection made room: " << answer.error;
  for (int fd : idle) ::close(fd);
  Exit(port, *p);
}

// -version prints the version and the Windows build on standard output (in
// text mode) and ends with 0; -h lists it.
TEST_F(UnderWine, VersionPrintsTheBuildAndEndsWith0) {
  const std::regex line(R"(lintavo_backend 0\.1\.0 \([A-Za-z]+, [^,)]+, Windows [^)]+\)\r\n)");
  for (const char* option : {"-version", "--version"}) {
    auto p = Start({option});
    EXPECT_EQ(p->Wait(kStartLimit), 0) << option << p->Stderr();
    EXPECT_TRUE(std::regex_match(p->Stdout(), line)) << option << ": " << p->Stdout();
  }
  auto usage = Start({"-h"});
  EXPECT_EQ(usage->Wait(kStartLimit), 0);
  EXPECT_TRUE(Contains(usage->Stderr(), "\n  -version")) << usage->Stderr();
}

// The statuses of failed starts are those of Linux, seen modulo 256 by a
// Linux parent: an unknown option, a second instance on a taken port and a
// store opened with another passphrase.
TEST_F(UnderWine, FailedStartsEndWithTheirStatus) {
  auto usage = Start({"-nosuch"});
  EXPECT_EQ(usage->Wait(kStartLimit), 2);
  EXPECT_TRUE(Contains(usage->Stderr(), "Usage of lintavo_backend")) << usage->Stderr();

  const int port = FreePort();
  auto first = Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << first->Stdout() << first->Stderr();
  auto second = Start({"-port", std::to_string(port)});
  EXPECT_EQ(second->Wait(kStartLimit), 225) << "-31 modulo 256";
  EXPECT_TRUE(Contains(CoreLog(), "[lnv-core] The port:" + std::to_string(port) + " already in use")) << CoreLog();
  EXPECT_EQ(Get(Local(port, "/api/hello")).status, 200) << "the first one serves on";
  Exit(port, *first);

  const auto store = Work() / "data/.lintavo.db";
  const auto before = ReadText(store);
  env_["LNV_DB_PASSPHRASE"] = "SomeOtherPassphrase77";
  auto wrong = Start({"-port", std::to_string(port)});
  EXPECT_EQ(wrong->Wait(kStartLimit), 256 - 41);
  EXPECT_EQ(wrong->Stdout(), "Error: file is not a database\r\n") << "standard output in text mode, as on Windows";
  EXPECT_EQ(ReadText(store), before) << "the store is left untouched";
  EXPECT_TRUE(Contains(CoreLog(), "open store failed: file is not a database"));
  EXPECT_TRUE(Contains(ReadText(Work() / "logs/lnv.log"), "数据库初始化失败: file is not a database"));
}

// A relay that never answers: concurrent translations answer 408 at their
// 8-second deadline, and each outgoing call is cancelled then, not when the
// relay lets go: the failure is logged while the relay still holds every
// request. wine's WinHTTP keeps a pending receive until its peer answers, so
// the threads come back once the relay lets go. An account server that
// refuses connections refuses the user at once.
TEST_F(UnderWine, HungRelayAndRefusedAccountServer) {
  const int port = FreePort();
  auto p = Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << p->Stdout() << p->Stderr();
  ASSERT_EQ(Translate(port, "sign in").status, 200);
  std::this_thread::sleep_for(2s);
  const int idle = Threads(*p);

  peers_->Relay().SetFault("/youdao", {.delay = 120s});
  constexpr int kHung = 6;
  std::atomic<int> timedOut{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kHung; ++c)
    clients.emplace_back([&, c] { timedOut += Translate(port, "hung " + std::to_string(c)).status == 408; });
  for (auto& t : clients) t.join();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(timedOut, kHung);
  EXPECT_GE(took, 8s);
  EXPECT_LT(took, 12s);
  const auto cancelled = [&] {
    const auto log = ReadText(Work() / "logs/lnv.log");
    int n = 0;
    for (auto at = log.find("/relay/youdao: cancelled"); at != std::string::npos;
         at = log.find("/relay/youdao: cancelled", at + 1))
      ++n;
    return n;
  };
  EXPECT_TRUE(Eventually(2s, [&] { return cancelled() == kHung; })) << cancelled() << " calls cancelled";
  peers_->Relay().Stop();
  EXPECT_TRUE(Eventually(15s, [&] { return Threads(*p) <= idle; })) << Threads(*p) << " threads, " << idle << " before";
  Exit(port, *p);

  env_["LNV_ACCOUNT_URL"] = Local(FreePort(), "/api/v1");
  auto refused = Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << refused->Stdout() << refused->Stderr();
  const auto asked = std::chrono::steady_clock::now();
  auto answer = Translate(port, "no account server");
  EXPECT_EQ(answer.status, 401) << answer.body;
  EXPECT_EQ(answer.body, "\"未登陆\"");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  Exit(port, *refused);
}

// Over TLS, with the test CA among the system's roots: the sign-in at the
// account server and a relay translation go through the TLS port.
TEST_F(UnderWine, TrustedTlsPeersServeTheTranslation) {
  UseTlsPeers();
  const int port = FreePort();
  auto p = StartTrustingTheTestCa({"-port", std::to_string(port)});
  if (!p) GTEST_SKIP() << "no private mount namespace here (unshare -m needs root)";
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << p->Stdout() << p->Stderr();
  auto text = Translate(port, "hello over tls");
  // wine's TLS layer now and then fails a client handshake that the peer
  // completed (about one run in fifteen on a loaded machine): such a
  // sign-in is tried twice more, a second apart; any other failure stands.
  for (int retry = 0;
       retry < 2 && text.status == 401 && Contains(ReadText(Work() / "logs/lnv.log"), "TLS handshake failed");
       ++retry) {
    std::this_thread::sleep_for(1s);
    text = Translate(port, "hello over tls");
  }
  EXPECT_EQ(text.status, 200) << text.body << ReadText(Work() / "logs/lnv.log");
  EXPECT_TRUE(Contains(text.body, "hello over tls")) << text.body;
  EXPECT_GE(peers_->Accounts().Calls("/user"), 1);
  EXPECT_GE(peers_->Tls()->Handshakes(), 1);
  Exit(port, *p);
}

// Without the test CA among its roots the back end refuses the TLS peer: no
// sign-in, and the log names the peer and why.
TEST_F(UnderWine, TlsPeerOfAnUnknownCaIsRefused) {
  UseTlsPeers();
  const int port = FreePort();
  auto p = Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, kStartLimit)) << p->Stdout() << p->Stderr();
  auto answer = Translate(port, "untrusted");
  EXPECT_EQ(answer.status, 401) << answer.body;
  EXPECT_EQ(peers_->Accounts().Calls("/user"), 0);
  const auto log = ReadText(Work() / "logs/lnv.log");
  EXPECT_TRUE(Contains(log, "TLS with https://localhost:" + std::to_string(peers_->Tls()->Port()) + " refused: "))
      << log;
  Exit(port, *p);
}
