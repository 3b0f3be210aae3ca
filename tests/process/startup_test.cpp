/*
 * Runs the back end as a real child process and judges it from outside, by exit status, standard
 * output and error, log files and what it left on disk. A test that expects a running server waits
 * for the port before it looks, then sends a signal and waits for a clean end. A test that expects
 * a failed start waits for the exit itself. Failure codes are negative numbers of which the system
 * keeps the low eight bits, so the checks expect 256 minus the code.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/backend.hpp"
#include "support/http_client.hpp"

using namespace testsupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Covers a start without options: folders created, leftovers of an earlier run removed, both logs
// at their production levels. The old file is written before the start, so an empty data/tmp can
// only come from the start itself.
TEST(Startup, NoOptionsMeansProductionOnTheDefaultPort) {
  // Without options the port is fixed, so FreePort cannot help here. Another program on 7583 would
  // answer the checks in place of the child or keep it from starting, hence the skip.
  if (WaitForPort(7583, 10ms)) GTEST_SKIP() << "port 7583 is taken on this machine";
  Backend b;
  b.root().Write("home/lintavo/data/tmp/left-over/old.txt", "from an earlier run");
  auto p = b.Start({});
  ASSERT_TRUE(WaitForApi(7583, 10s)) << p->Stdout() << p->Stderr();

  for (const auto& dir : {b.Home() / ".config/lintavo", b.Work() / "data", b.Work() / "logs"})
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
  EXPECT_TRUE(fs::is_empty(b.Work() / "data/tmp")) << "files of an earlier run are gone";
  auto core = ReadFile(b.Work() / "logs/lnv-core.log");
  EXPECT_TRUE(Contains(core, "\tINFO\tstartup/startup.cpp:")) << core;
  EXPECT_TRUE(Contains(core, "[lnv-core] load http service"));
  EXPECT_TRUE(Contains(core, "[lnv-core] http server http://127.0.0.1:7583, pid:" + std::to_string(p->pid())));
  // Production writes the application log from level error: the start line is info.
  EXPECT_FALSE(Contains(ReadFile(b.Work() / "logs/lnv.log"), "本地翻译器启动成功"));
  EXPECT_TRUE(Contains(p->Stderr(), "load http service")) << "logs also go to standard error";
  p->Signal(SIGTERM);
  EXPECT_EQ(p->Wait(10s), 0);
}

// A port option that is no number ("abc") or is 0 does not stop the start: in both runs the server
// comes up on the port in the development configuration. The runs share one port and one set of
// folders, so the first must have ended before the second begins.
TEST(Startup, DevModeReadsTheDevelopmentPairAndLogsInfo) {
  Backend b;
  int configured = FreePort();
  // The section is spelled Core_Logger here and core_logger in the other tests. The JSON lines
  // checked below show that the setting takes effect in this spelling too.
  b.DevConfig(DevDefaults(configured), R"({"Core_Logger":{"output_json":true}})");
  for (const char* port : {"abc", "0"}) {
    auto p = b.Start({"-env", "dev", "-port", port});
    ASSERT_TRUE(WaitForPort(configured, 10s)) << port << p->Stdout() << p->Stderr();
    p->Signal(SIGINT);
    ASSERT_EQ(p->Wait(10s), 0);
  }
  // env dev: the work directory is the base directory.
  auto app = ReadFile(b.Base() / "logs/lnv.log");
  EXPECT_TRUE(Contains(app, "\tINFO\t")) << app;
  EXPECT_TRUE(Contains(app, "本地翻译器启动成功"));
  std::istringstream core(ReadFile(b.Base() / "logs/lnv-core.log"));
  int lines = 0;
  for (std::string line; std::getline(core, line); ++lines) {
    // With the last argument false, a line that is not JSON gives a discarded value instead of an
    // exception, so the test can print the offending line.
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    EXPECT_TRUE(j["msg"].get<std::string>().starts_with("[lnv-core] "));
  }
  EXPECT_GE(lines, 4);
}

// With USERPROFILE set, the work directory is Documents/lintavo below that profile. The port is
// given in the joined form "-port=N", where the other tests pass name and value as two arguments.
TEST(Startup, PortOptionAndUserProfileRule) {
  Backend b;
  b.env["USERPROFILE"] = (b.root() / "profile").string();
  int port = FreePort();
  auto p = b.Start({"-port=" + std::to_string(port)});
  ASSERT_TRUE(WaitForPort(port, 10s)) << p->Stdout() << p->Stderr();
  EXPECT_TRUE(fs::exists(b.root() / "profile/Documents/lintavo/logs/lnv-core.log"));
  p->Signal(SIGTERM);
  EXPECT_EQ(p->Wait(10s), 0);
}

// Tries a taken port twice: from the same work directory, to show that the port check comes before
// data/tmp is emptied, and from a separate one, whose log then holds only the refused start.
TEST(Startup, SecondInstanceFindsThePortTaken) {
  Backend first, second;
  int port = FreePort();
  auto p = first.Start({"-port", std::to_string(port)});
  // The file below must be written after the first instance is up, because that instance empties
  // data/tmp during its own start.
  ASSERT_TRUE(WaitForApi(port, 10s));
  // A second start in the same work directory leaves the running one's files alone.
  first.root().Write("home/lintavo/data/tmp/in-use.txt", "a temporary file of the running instance");
  auto same = first.Start({"-port", std::to_string(port)});
  EXPECT_EQ(same->Wait(10s), 225) << same->Stdout();
  EXPECT_TRUE(fs::exists(first.Work() / "data/tmp/in-use.txt")) << "data/tmp was not emptied";

  auto q = second.Start({"-port", std::to_string(port)});
  EXPECT_EQ(q->Wait(10s), 225) << "-31 modulo 256";
  EXPECT_TRUE(q->Stdout().starts_with("Error: ")) << q->Stdout();
  EXPECT_TRUE(Contains(ReadFile(second.Work() / "logs/lnv-core.log"), "\tERROR\t"));
  EXPECT_TRUE(Contains(ReadFile(second.Work() / "logs/lnv-core.log"),
                       "[lnv-core] The port:" + std::to_string(port) + " already in use"));
  EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(port) + "/api/hello").status, 200) << "the first one serves on";
  p->Signal(SIGTERM);
  EXPECT_EQ(p->Wait(10s), 0);
}

TEST(Startup, BindFailureEndsWith33) {
  // Bound but not listening: the port check finds nobody, the bind fails.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 in the zeroed address, so the system picks a free one at the bind.
  // getsockname then overwrites the address with the real port. The socket is closed only after
  // the child has ended, since closing it earlier would free the port and let the child's bind
  // succeed.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port is stored in network byte order and must be converted before it goes into the option
  // and the expected message.
  int port = ntohs(addr.sin_port);
  Backend b;
  auto p = b.Start({"-port", std::to_string(port)});
  EXPECT_EQ(p->Wait(10s), 223) << "-33 modulo 256";
  ::close(fd);
  EXPECT_TRUE(Contains(
      ReadFile(b.Work() / "logs/lnv-core.log"),
      "http server startup failure : listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: Address already in use"));
}

// Each case breaks one stage of the start and expects that stage's own status, for example 256 -
// 11 = 245 for a document that is not JSON. A case gets a fresh Backend, so no files or logs carry
// over from the one before.
TEST(Startup, FatalFailuresPrintErrorAndEndWithTheirStatus) {
  struct Case {
    const char* name;
    std::string defaults, local;
    std::vector<std::string> args;
    int status;
    // Compared as a prefix only, so a message may go on after it, as the JSON parse error does
    // with its details.
    std::string stdoutStart;
  };
  int port = FreePort();
  const Case cases[] = {
      {"document not JSON", DevDefaults(port), "{\"http\": ", {"-env", "dev"}, 256 - 11, "Error: unmarshal file: "},
      {"logger section missing",
       R"({"static":{},"core_logger":{},"http":{}})",
       R"({"x":1})",
       {"-env", "dev"},
       256 - 15,
       "Error: Get logger config error !"},
      {"http not an object",
       R"({"static":{},"logger":{},"core_logger":{},"http":1})",
       R"({"x":1})",
       {"-debug", "1"},
       256 - 17,
       "Error: Get http config error !"},
      {"unknown level",
       DevDefaults(port),
       R"({"logger":{"level":"loud"}})",
       {"-env", "dev"},
       256 - 21,
       "Error: Generate logger error: unrecognized level: \"loud\""},
      {"package description missing from disk",
       DevDefaults(port),
       R"({"static":{"enable":false}})",
       {"-env", "dev"},
       256 - 7,
       "Error: The package.json does not exist!"},
  };
  for (const auto& c : cases) {
    Backend b;
    b.DevConfig(c.defaults, c.local);
    auto p = b.Start(c.args);
    EXPECT_EQ(p->Wait(10s), c.status) << c.name;
    EXPECT_TRUE(p->Stdout().starts_with(c.stdoutStart)) << c.name << ": " << p->Stdout();
  }
}

// Options must match in full: "-e" is not taken as short for "-env", nor "--porty" as "-port". The
// usage goes to standard error, and the missing home folder shows that options are checked before
// any folder is made.
TEST(Startup, UnknownOptionPrintsUsageAndEndsWith2) {
  Backend b;
  for (const char* option : {"-e", "-nosuch", "--porty"}) {
    auto p = b.Start({option, "dev"});
    EXPECT_EQ(p->Wait(10s), 2) << option;
    EXPECT_TRUE(Contains(p->Stderr(), "Usage of lintavo_backend")) << option;
    EXPECT_EQ(p->Stdout(), "");
  }
  EXPECT_FALSE(fs::exists(b.Home())) << "nothing was created";
}

TEST(Startup, VersionPrintsTheBuildAndEndsWith0) {
  Backend b;
  // regex_match must cover the whole output, so an extra line, or a missing newline at the end,
  // fails the test.
  const std::regex line(R"(lintavo_backend 0\.1\.0 \([A-Za-z]+, [A-Za-z]+ [0-9.]+, Linux [a-z0-9_]+\)\n)");
  for (const char* option : {"-version", "--version"}) {
    auto p = b.Start({option});
    EXPECT_EQ(p->Wait(10s), 0) << option << p->Stderr();
    EXPECT_TRUE(std::regex_match(p->Stdout(), line)) << option << ": " << p->Stdout();
    EXPECT_EQ(p->Stderr(), "") << option;
  }
  // Asking for help ends with 0, while the same usage text after an unknown option ends with 2.
  // The newline and two spaces in the search tie each option to the start of its own usage line,
  // so a mention inside another option's description does not count.
  auto usage = b.Start({"-h"});
  EXPECT_EQ(usage->Wait(10s), 0);
  for (const char* option : {"-basedir", "-debug", "-env", "-h, -help", "-port", "-ssl", "-version"})
    EXPECT_TRUE(Contains(usage->Stderr(), "\n  " + std::string(option))) << option << usage->Stderr();
  EXPECT_FALSE(fs::exists(b.Home())) << "nothing was created";
}

// The first run creates the store. Its bytes are read only after that process has ended, so they
// can serve as the reference for the refused starts, which must end with 256 - 41 = 215 and change
// nothing.
TEST(Startup, StoreOpensWithItsPassphraseOrStopsTheStart) {
  Backend b;
  int port = FreePort();
  const auto file = b.Work() / "data/.lintavo.db";
  auto p = b.Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, 10s)) << p->Stdout() << p->Stderr();
  EXPECT_GT(fs::file_size(file), 0u) << "the tables are created before the routes";
  p->Signal(SIGTERM);
  ASSERT_EQ(p->Wait(10s), 0);
  const auto before = ReadFile(file);

  struct Case {
    const char* name;
    std::string passphrase;
    // The exact output: "Error: " (7 characters), the reason, a newline. The loop cuts off these 8
    // characters to get the reason it looks for in the logs: of the 30 in "Error: file is not a
    // database" with its newline, 22 remain.
    std::string out;
  };
  const Case cases[] = {
      {"another passphrase", "SomeOtherPassphrase77", "Error: file is not a database\n"},
      {"a passphrase with %", "50%off",
       "Error: the store passphrase (LNV_DB_PASSPHRASE) must not contain &, +, % or \"\n"},
  };
  for (const auto& c : cases) {
    b.env["LNV_DB_PASSPHRASE"] = c.passphrase;
    auto q = b.Start({"-port", std::to_string(port)});
    EXPECT_EQ(q->Wait(10s), 256 - 41) << c.name;
    EXPECT_EQ(q->Stdout(), c.out) << c.name;
    EXPECT_EQ(ReadFile(file), before) << c.name << ": the file is left untouched";
    // The desktop client does not read standard output: the reason is in both logs.
    const auto reason = c.out.substr(7, c.out.size() - 8);
    EXPECT_TRUE(Contains(ReadFile(b.Work() / "logs/lnv-core.log"), "open store failed: " + reason)) << c.name;
    EXPECT_TRUE(Contains(ReadFile(b.Work() / "logs/lnv.log"), "数据库初始化失败: " + reason)) << c.name;
  }
}

// A bad setting ends the start with 256 - 9 = 247 before the store file exists. The values cover a
// unit suffix, plain text, a negative number, zero, a number beyond the 32-bit range and a key of
// 9 bytes instead of 16.
TEST(Startup, SettingsThatCannotWorkStopTheStart) {
  struct Case {
    const char* variable;
    const char* value;
    // Searched for anywhere in standard error, so some cases give only the tail of the message,
    // which names the rejected value.
    std::string reason;
  };
  const Case cases[] = {
      {"LNV_ACCOUNT_TIMEOUT_MS", "30s",
       "LNV_ACCOUNT_TIMEOUT_MS must be a positive whole number of milliseconds, not \"30s\""},
      {"LNV_ACCOUNT_TIMEOUT_MS", "abc", "not \"abc\""},
      {"LNV_ACCOUNT_TIMEOUT_MS", "-5", "not \"-5\""},
      {"LNV_ACCOUNT_TIMEOUT_MS", "0", "not \"0\""},
      {"LNV_ACCOUNT_TIMEOUT_MS", "99999999999", "not \"99999999999\""},
      {"LNV_SETTLEMENT_PERIOD_MS", "10s", "LNV_SETTLEMENT_PERIOD_MS must be a positive whole number of milliseconds"},
      {"LNV_WORKER_IDLE_MS", "0", "LNV_WORKER_IDLE_MS must be a positive whole number of milliseconds, not \"0\""},
      {"LNV_KEY_CIPHER_KEY", "short-key", "LNV_KEY_CIPHER_KEY must be exactly 16 bytes, not 9"},
  };
  for (const auto& c : cases) {
    Backend b;
    b.env[c.variable] = c.value;
    auto p = b.Start({"-port", std::to_string(FreePort())});
    EXPECT_EQ(p->Wait(10s), 256 - 9) << c.value;
    EXPECT_TRUE(p->Stdout().starts_with("Error: ")) << p->Stdout();
    EXPECT_TRUE(Contains(p->Stderr(), c.reason)) << c.value << ": " << p->Stderr();
    EXPECT_TRUE(Contains(ReadFile(b.Work() / "logs/lnv-core.log"), "invalid setting: ")) << c.value;
    EXPECT_FALSE(fs::exists(b.Work() / "data/.lintavo.db")) << "the store is not opened";
  }
  // The counterpart: a valid time limit in the same variable lets the server start, so the
  // refusals above come from the values and not from setting the variable.
  Backend fine;
  fine.env["LNV_ACCOUNT_TIMEOUT_MS"] = "2500";
  int port = FreePort();
  auto p = fine.Start({"-port", std::to_string(port)});
  ASSERT_TRUE(WaitForApi(port, 10s)) << p->Stdout() << p->Stderr();
  p->Signal(SIGTERM);
  EXPECT_EQ(p->Wait(10s), 0);
}
