// The outgoing client against peers that speak TLS (the sandbox behind a
// TlsFront, with certificates of a test CA made here): what it trusts
// (LNV_CA_FILE beside the system's roots), what it refuses and says so in
// the log, CONNECT through a real proxy (tinyproxy), and kept-alive TLS
// connections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/account/user_service.hpp"
#include "http/client.hpp"
#include "logging/logger.hpp"
#include "logging/rotating_file.hpp"
#include "store/bill_log.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "test_certificates.hpp"
#include "tls_front.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The test CA, trusted through LNV_CA_FILE; the sandbox's TLS port presents
// a certificate it issued for its host name, and a user is signed in over
// it. The app channel logs to a file.
class TlsPeers : public testing::Test {
 protected:
  void SetUp() override { Start("localhost"); }
  void TearDown() override {
    env_.reset();
    logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                     std::make_shared<logging::Logger>(logging::LoggerOptions{}));
  }
  void Start(const std::string& host) {
    env_.reset();
    vars_.Set("LNV_CA_FILE", dir_.Write("ca.pem", ca_.CertificatePem()).c_str());
    auto file = std::make_unique<logging::RotatingFile>(dir_ / "app.log", 1 << 20, std::chrono::hours(24));
    logging::Install(
        std::make_shared<logging::Logger>(logging::LoggerOptions{}),
        std::make_shared<logging::Logger>(logging::LoggerOptions{.file = std::move(file), .toStderr = false}));
    env_ = std::make_unique<AppEnv>(nullptr, nullptr, sandbox::SandboxTls{ca_.Issue({.names = {host}}), host});
    token_ = env_->SignIn("u-1", 1000);
    env_->session().SetUser(app::account::UserService(*env_->Store(), env_->session().Link()).SyncUserInfo(token_));
  }
  std::string Translate(const std::string& channel, const std::string& text) {
    auto r = env_->NewTranslators(channel).Translate({.text = text, .from = "en", .to = "zh"});
    return r ? *r : "error: " + r.error().message;
  }
  std::string Log() const { return ReadFile(dir_ / "app.log"); }
  // A front to the sandbox's peers with another certificate.
  std::unique_ptr<sandbox::TlsFront> Front(const sandbox::TlsIdentity& identity, bool onlyOldTls = false) {
    auto front =
        sandbox::TlsFront::Start({.identity = identity, .targetPort = env_->box().Port(), .onlyOldTls = onlyOldTls});
    EXPECT_TRUE(front);
    return front ? std::move(front.value()) : nullptr;
  }

  TempDir dir_;
  ScopedEnv vars_;
  sandbox::TestCa ca_{"lintavo test CA"};
  std::unique_ptr<AppEnv> env_;
  std::string token_;
};

// A name other than "localhost" that /etc/hosts maps to 127.0.0.0/8: the
// client sends a loopback host straight, never through a proxy, so a test of
// the proxy needs a name only the proxy resolves. "" when there is none.
std::string LoopbackAlias() {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address, name;
    if (!(fields >> address) || !address.starts_with("127.")) continue;
    while (fields >> name)
      if (name.find("localhost") == std::string::npos && name.find('.') == std::string::npos) return name;
  }
  return "";
}

// tinyproxy on a free loopback port (CONNECT to any port: none is named),
// its configuration and log in `dir`.
class Tinyproxy {
 public:
  explicit Tinyproxy(const TempDir& dir) : log_(dir / "tinyproxy.log") {
    port_ = FreePort();
    const auto conf = dir.Write("tinyproxy.conf", "Port " + std::to_string(port_) +
                                                      "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                                                      "LogLevel Connect\nLogFile \"" +
                                                      log_.string() + "\"\n");
    process_ = std::make_unique<Process>("/usr/bin/tinyproxy",
                                         std::vector<std::string>{"tinyproxy", "-d", "-c", conf.string()},
                                         std::map<std::string, std::string>{}, dir.path());
  }
  bool Ready() const { return WaitForPort(port_, 10s); }
  int Port() const { return port_; }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::filesystem::path log_;
  int port_ = 0;
  std::unique_ptr<Process> process_;
};

}  // namespace

// The account server's user, keys and bill calls, a relay translation and a
// direct provider, all over TLS with a chain LNV_CA_FILE vouches for.
TEST_F(TlsPeers, TrustedChainCarriesEveryPeer) {
  ASSERT_TRUE(env_->session().User()) << Log();
  EXPECT_EQ(env_->session().User()->balance.load(), 1000);
  EXPECT_EQ(Translate("baidu-proxy", "hello"), "【中文】hello") << Log();
  EXPECT_EQ(Translate("baidu", "hello"), "【中文】hello\n") << Log();
  EXPECT_GE(env_->accounts().Calls("/trans/keys"), 2);
  store::BillLog bill;
  bill.UserID = "u-1";
  bill.Status = "success";
  bill.Length = 10;
  ASSERT_TRUE(env_->Bills().Save(bill).ok());
  auto settled = env_->Bills().SyncBillList(app::billing::BillService::EncodeRow(bill), token_);
  ASSERT_TRUE(settled) << settled.error().message;
  EXPECT_EQ(settled->balance, 990);
  EXPECT_GE(env_->box().Tls()->Handshakes(), 1) << "the calls went over TLS";
  EXPECT_FALSE(Contains(Log(), "TLS with")) << Log();
}

// LNV_CA_FILE adds to the system's roots: a peer whose CA only the system
// bundle holds stays trusted beside one LNV_CA_FILE vouches for. A helper
// process (lnv_tls_probe) gives the system bundle a second test CA in a
// private mount namespace (root only) and calls both.
TEST_F(TlsPeers, ExtraRootsAddToTheSystemRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  const sandbox::TestCa system("system test CA");
  auto bySystem = Front(system.Issue());
  auto byFile = Front(ca_.Issue());
  ASSERT_TRUE(bySystem && byFile);
  const auto bundle =
      dir_.Write("bundle.crt", ReadFile("/etc/ssl/certs/ca-certificates.crt") + "\n" + system.CertificatePem());
  // Another file name: the client keeps the roots it read for the first one.
  const auto extra = dir_.Write("extra.pem", ca_.CertificatePem());
  Process probe(BinDir() / "lnv_tls_probe",
                {bundle.string(), std::to_string(bySystem->Port()), std::to_string(byFile->Port())},
                {{"LNV_CA_FILE", extra.string()}}, dir_.path());
  const auto status = probe.Wait(90s);
  ASSERT_TRUE(status) << "the probe still runs after 90 s (killed)";
  if (*status == 77) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_LT(*status, 4) << probe.Stderr();
  EXPECT_EQ(*status & 1, 0) << "a CA of the system bundle is trusted\n" << probe.Stderr();
  EXPECT_EQ(*status & 2, 0) << "a CA of LNV_CA_FILE is trusted\n" << probe.Stderr();
  EXPECT_FALSE(http::Send({.url = "https://localhost:" + std::to_string(bySystem->Port()) + "/api/v1/user"}))
      << "outside the namespace the system bundle lacks it";
}

// Each peer a client must not trust is refused: the call fails as a
// transport failure and one log line names the peer and the reason, never
// the query.
TEST_F(TlsPeers, UntrustedPeersAreRefusedAndLogged) {
  const sandbox::TestCa stranger("unknown CA");
  struct Case {
    const char* name;
    sandbox::TlsIdentity identity;
    bool onlyOldTls;
    const char* reason;
  };
  const Case cases[] = {
      {"self-signed", sandbox::SelfSigned(), false, "self-signed certificate"},
      {"unknown CA", stranger.Issue(), false, "unable to get local issuer certificate"},
      {"expired",
       ca_.Issue({.names = {"localhost"}, .notBefore = std::chrono::hours(-48), .notAfter = std::chrono::hours(-24)}),
       false, "certificate has expired"},
      {"wrong host name", ca_.Issue({.names = {"elsewhere.test"}}), false,
       "no alternative certificate subject name matches target host name"},
      {"TLS 1.1 only", ca_.Issue(), true, "protocol version"},
  };
  for (const auto& c : cases) {
    auto front = Front(c.identity, c.onlyOldTls);
    ASSERT_TRUE(front);
    const std::string peer = "https://localhost:" + std::to_string(front->Port());
    auto r = http::Send({.url = peer + "/api/v1/user?token=secret-token-7"});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, utils::ErrorKind::Transport) << c.name;
    EXPECT_TRUE(Contains(r.error().message, c.reason)) << c.name << ": " << r.error().message;
    const auto log = Log();
    EXPECT_TRUE(Contains(log, "TLS with " + peer + " refused: ")) << c.name << ": " << log;
    EXPECT_TRUE(Contains(log.substr(log.find(peer)), c.reason)) << c.name << ": " << log;
    EXPECT_FALSE(Contains(log, "secret-token-7")) << log;
  }
  EXPECT_EQ(env_->accounts().Calls("/user"), 1) << "only the sign-in of SetUp reached the account server";
}

// Peers named by a host the proxy resolves go through https_proxy: the
// sign-in, the key fetch, a relay and a direct provider, each in a CONNECT
// tunnel that tinyproxy logs, TLS end to end.
TEST_F(TlsPeers, HttpsProxyFromTheEnvironmentTunnels) {
  const std::string alias = LoopbackAlias();
  if (alias.empty()) GTEST_SKIP() << "/etc/hosts names no loopback address but localhost";
  if (!std::filesystem::exists("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed (scripts/bootstrap)";
  Tinyproxy proxy(dir_);
  ASSERT_TRUE(proxy.Ready());
  vars_.Set("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str());
  for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) vars_.Set(name, nullptr);
  Start(alias);
  ASSERT_TRUE(env_->session().User()) << Log();
  EXPECT_EQ(Translate("baidu-proxy", "hello"), "【中文】hello") << Log();
  EXPECT_EQ(Translate("baidu", "hello"), "【中文】hello\n") << Log();
  const auto tunnel = "CONNECT " + alias + ":" + std::to_string(env_->box().Tls()->Port());
  EXPECT_TRUE(Contains(proxy.Log(), tunnel)) << proxy.Log();
  EXPECT_GE(env_->box().Tls()->Handshakes(), 1);
}

// Sequential calls to one HTTPS peer share one TLS connection (the sign-in,
// the key fetch and 100 translations); one the peer closed while idle is
// replaced without failing the next call.
TEST_F(TlsPeers, OneConnectionCarriesSequentialCallsAndIsReplacedWhenClosed) {
  auto& front = *env_->box().Tls();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Translate("baidu", "hello"), "【中文】hello\n") << i;
  EXPECT_EQ(front.Handshakes(), 1);
  front.CloseConnections();
  EXPECT_EQ(Translate("baidu", "hello"), "【中文】hello\n");
  EXPECT_EQ(front.Handshakes(), 2);
}
