/*
 * Drives the web front and the API through a loopback server and checks what a client receives:
 * status, headers, body and redirects, plus what reaches the core log. The fixture publishes the
 * web front, adds the API routes to the same router and then starts the server, so its tests see
 * the full table. Two tests outside the fixture build their own server: one watches the table
 * change under load, the other serves the bundle from a folder. A request that passes the wrapper
 * leaves a log line with its path, so a missing line shows that it was stopped earlier.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <regex>

#include "app/startup/routes.hpp"
#include "app/web/hello_exit.hpp"
#include "app/web/web_front.hpp"
#include "http/diagnostics.hpp"
#include "logging/logger.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "support/threads.hpp"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The web front and the API over real loopback HTTP, with the core log
// captured in a file.
class WebFrontTest : public testing::Test {
 protected:
  // The file logger goes in before the server starts, so even the first request is captured.
  // Publish must come before Route, which adds the API to the web front already in the router.
  void SetUp() override {
    logging::LoggerOptions core;
    core.tag = "[lnv-core]";
    core.toStderr = false;
    core.file = std::make_unique<logging::RotatingFile>(logs_ / "core.log", 1 << 20, std::chrono::hours(24));
    logging::Install(std::make_shared<logging::Logger>(std::move(core)),
                     std::make_shared<logging::Logger>(logging::LoggerOptions{}));
    router_.Publish(app::web::BuildWebFront({}));
    env_.services().Route(router_);
    server_ = std::make_unique<TestServer>(router_);
  }
  // The server goes first, so that no request is still being answered while the loggers are
  // exchanged. Loggers are installed process-wide and outlive the fixture: without the
  // replacement, later tests would go on writing to a file in this test's temporary folder.
  void TearDown() override {
    server_.reset();
    logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                     std::make_shared<logging::Logger>(logging::LoggerOptions{}));
  }
  std::string Url(const std::string& path) const { return server_->Url(path); }
  std::string CoreLog() const { return ReadFile(logs_ / "core.log"); }

  // Members are destroyed in reverse order, so the folder outlasts everything that may still write
  // a log line, and the router outlasts the server that was built on it.
  TempDir logs_;
  AppEnv env_;
  http::Router router_;
  std::unique_ptr<TestServer> server_;
};

// Takes a const reference, so it reads with at(): a missing header throws, which gtest reports as
// a failure of the calling test.
void ExpectCorsHeaders(const HttpAnswer& a) {
  EXPECT_EQ(a.headers.at("access-control-allow-origin"), "*");
  EXPECT_EQ(a.headers.at("access-control-allow-headers"), "*");
  EXPECT_EQ(a.headers.at("access-control-expose-headers"),
            "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Cache-Control, "
            "Content-Language, Content-Type");
  EXPECT_EQ(a.headers.at("access-control-allow-methods"), "GET, POST, PUT, PATCH, DELETE, HEAD, UPDATE, OPTIONS");
  EXPECT_EQ(a.headers.at("access-control-allow-private-network"), "true");
  EXPECT_EQ(a.headers.at("access-control-allow-credentials"), "true");
}

}  // namespace

TEST_F(WebFrontTest, OptionsAnswers204WithCorsOnAnyPath) {
  // One path of each sort: a GET route, a POST route, a path with no route and a page of the
  // bundle. OPTIONS must not depend on what is registered.
  for (const char* path : {"/api/hello", "/api/v1/trans/text", "/no/such/path", "/app/"}) {
    auto a = Send({.method = "OPTIONS", .url = Url(path)});
    EXPECT_EQ(a.status, 204) << path;
    EXPECT_EQ(a.body, "") << path;
    EXPECT_EQ(a.headers["access-control-max-age"], "3600") << path;
    EXPECT_EQ(a.headers.count("content-length"), 0u) << "a 204 carries no length";
    ExpectCorsHeaders(a);
  }
  // A GET of this path does leave its path in the log, as HelloAnswersAndLogsOneCoreLine shows, so
  // its absence here is meaningful.
  EXPECT_EQ(CoreLog().find("/api/hello"), std::string::npos) << "OPTIONS never reaches the handler";
}

TEST_F(WebFrontTest, UnknownPathsAndWrongMethodsGetTheNotFoundEnvelope) {
  // Covers a known path with the wrong method, a path nobody serves, the root with POST, and a
  // file missing from the bundle. All must get the same JSON, so the static pages have no error
  // page of their own.
  const std::pair<const char*, const char*> cases[] = {
      {"GET", "/api/v1/trans/text"}, {"POST", "/api/hello"}, {"DELETE", "/api/exit"},
      {"GET", "/nothing"},           {"POST", "/"},          {"GET", "/app/missing.js"}};
  for (auto [method, path] : cases) {
    auto a = Send({.method = method, .url = Url(path)});
    EXPECT_EQ(a.status, 404) << method << path;
    // The message quotes method and path joined by a colon: POST on /api/hello gives "not found
    // 'POST:/api/hello'".
    EXPECT_EQ(a.body, std::string(R"({"code":404,"msg":"not found ')") + method + ":" + path + R"('","data":null})");
    EXPECT_EQ(a.headers["content-type"], "application/json; charset=utf-8");
    ExpectCorsHeaders(a);
  }
}

TEST_F(WebFrontTest, RootRedirectsByUserAgentAndKeepsTheQuery) {
  // The first agent also names Chrome and Safari, so Electron has to win over the browser names
  // beside it. Firefox on Linux matches neither the Electron nor the phone cases and lands on
  // /browser/.
  const std::pair<const char*, const char*> cases[] = {
      {"Mozilla/5.0 (Windows NT 10.0) lintavo/1.0 Chrome/120 Electron/28.1.0 Safari/537.36", "/app/"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Mobile/15E148", "/mobile/"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8) Chrome/120 Mobile Safari/537.36", "/mobile/"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "/browser/"},
  };
  for (auto [agent, target] : cases) {
    auto a = Get(Url("/"), {std::string("User-Agent: ") + agent});
    EXPECT_EQ(a.status, 302);
    // The value of f differs between answers, so only its shape is checked: eight lower-case
    // letters or digits. regex_match has to cover the whole header, which also rules out trailing
    // parameters when the request had no query.
    EXPECT_TRUE(std::regex_match(a.headers["location"], std::regex(std::string(target) + R"(\?f=[a-z0-9]{8})")))
        << agent << " -> " << a.headers["location"];
  }
  // The caller's own f is dropped and a new one put first, while other parameters follow it:
  // "?lang=en&f=old" becomes "?f=" plus eight characters plus "&lang=en".
  auto kept = Get(Url("/?lang=en&f=old"), {"User-Agent: Electron"});
  EXPECT_TRUE(std::regex_match(kept.headers["location"], std::regex(R"(/app/\?f=[a-z0-9]{8}&lang=en)")))
      << kept.headers["location"];
}

// Only Hello and Exit pass the request wrapper; the other API routes write
// no timing line (and a failure escaping them is not turned into a 200).
TEST_F(WebFrontTest, HelloAnswersAndLogsOneCoreLine) {
  auto a = Get(Url("/api/hello"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"code":0,"msg":"","data":"hello lumen-kit"})");
  // The empty object is refused with 400, but the request did reach a route, so the log check
  // below compares two handled requests and not a handled one with a lost one.
  EXPECT_EQ(Send({.method = "POST", .url = Url("/api/v1/trans/notify"), .body = "{}"}).status, 400);
  auto log = CoreLog();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[lnv-core\] http-method:GET, path:/api/hello, exec-time:\d+ms)")))
      << log;
  EXPECT_EQ(log.find("path:/api/v1/trans/notify"), std::string::npos) << log;
}

TEST_F(WebFrontTest, ExitAnswersThenEndsTheProcessAfterHalfASecond) {
  std::promise<int> ended;
  // The callback receives the exit status in place of a real end of the process. It refers to a
  // local promise and may run once only, since a second set_value would throw.
  env_.OnTerminate([&](int status) { ended.set_value(status); });
  // Taken before the request is sent, so the measured time can only be longer than the delay
  // itself. That suits the lower bound of 500 ms checked below.
  auto start = std::chrono::steady_clock::now();
  auto a = Get(Url("/api/exit"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"code":0,"msg":"","data":null})");
  auto future = ended.get_future();
  // The wait is bounded so that an exit that never comes fails the test. It has to be an ASSERT,
  // because get() on an unfulfilled promise would block for good.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  auto log = CoreLog();
  auto exiting = log.find("process is exiting..."), exited = log.find("process has exited!");
  // Both lines must be present before their order is compared: npos is the largest size value, so
  // a missing second line would otherwise pass the "less than" check.
  ASSERT_NE(exiting, std::string::npos);
  ASSERT_NE(exited, std::string::npos);
  EXPECT_LT(exiting, exited);
}

TEST_F(WebFrontTest, EmbeddedBundleUnderAllThreePrefixes) {
  // This body is the reference for the other addresses below, which must return the same bytes
  // whichever prefix they use.
  auto index = Get(Url("/app/"));
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("console.js"), std::string::npos);
  for (const char* path : {"/app/index.html", "/browser/", "/mobile/", "/mobile/./index.html", "/app//"})
    EXPECT_EQ(Get(Url(path)).body, index.body) << path;
  EXPECT_EQ(Get(Url("/mobile/console.js")).headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(Get(Url("/browser/console.css")).headers["content-type"], "text/css; charset=utf-8");
  // HEAD sends no body but still announces the length a GET would send.
  auto head = Send({.method = "HEAD", .url = Url("/browser/")});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.headers["content-length"], std::to_string(index.body.size()));
}

TEST_F(WebFrontTest, AnswersAreGzippedWhenAccepted) {
  auto plain = Get(Url("/app/"));
  auto zipped = Get(Url("/app/"), {"Accept-Encoding: gzip, deflate, br"});
  EXPECT_EQ(zipped.headers["content-encoding"], "gzip");
  EXPECT_EQ(zipped.headers["vary"], "Accept-Encoding");
  EXPECT_EQ(Gunzip(zipped.body), plain.body);
  // A weight of q=0 means the client refuses gzip, so finding the word in the header is not
  // enough. With only br left, the answer goes out unencoded.
  auto refused = Get(Url("/app/"), {"Accept-Encoding: gzip;q=0, br"});
  EXPECT_EQ(refused.headers.count("content-encoding"), 0u);
  // The length must be that of the compressed bytes. Comparing it with an earlier GET also
  // requires that the same page compresses to the same size each time.
  auto head = Send({.method = "HEAD", .url = Url("/app/"), .headers = {"Accept-Encoding: gzip"}});
  EXPECT_EQ(head.headers["content-encoding"], "gzip");
  EXPECT_EQ(head.headers["content-length"], std::to_string(zipped.body.size())) << "HEAD reports what GET sends";
  auto json = Get(Url("/api/hello"), {"Accept-Encoding: gzip"});
  EXPECT_EQ(Gunzip(json.body), R"({"code":0,"msg":"","data":"hello lumen-kit"})");
}

TEST_F(WebFrontTest, DiagnosticRoutes) {
  auto index = Get(Url("/debug/pprof/"));
  EXPECT_EQ(index.status, 200);
  for (const char* name : {"cmdline", "symbol", "trace", "profile"})
    EXPECT_NE(index.body.find(name), std::string::npos);

  auto cmdline = Get(Url("/debug/pprof/cmdline"));
  EXPECT_NE(cmdline.body.find("lnv_integration_tests"), std::string::npos);

  // The test looks up a function whose address it knows. The expected text includes the parameter
  // list, so changing the signature of Hello means changing this test too.
  auto address = reinterpret_cast<std::uintptr_t>(&app::web::Hello);
  // Two addresses are sent, joined by a plus sign: that of Hello in hexadecimal and 0x1.
  auto symbol = Get(Url("/debug/pprof/symbol?" + fmt::format("{:#x}", address) + "+0x1"));
  EXPECT_TRUE(symbol.body.starts_with("num_symbols: 1\n"));
  EXPECT_NE(symbol.body.find(fmt::format("{:#x} app::web::Hello(http::Context&)", address)), std::string::npos)
      << symbol.body;

  auto trace = Get(Url("/debug/pprof/trace?seconds=1"));
  EXPECT_NE(trace.body.find("id\tstate\tcpu_ms\tname"), std::string::npos);
  EXPECT_NE(trace.body.find("lnv_integration"), std::string::npos) << trace.body;

  // Routes that hold their connection for the time asked run two at a time.
  // The two are sampling once two more threads sleep through their window.
  const int sleeping = testsupport::SleepingThreads();
  std::vector<std::future<HttpAnswer>> held;
  // launch::async forces a thread for each request. With the default policy both could be deferred
  // until get(), and neither would occupy a place while the third is tried.
  for (int i = 0; i < 2; ++i)
    held.push_back(std::async(std::launch::async, [&] { return Get(Url("/debug/pprof/trace?seconds=3")); }));
  // Without this wait the third request could overtake one of the two and be admitted. The count
  // is compared with the one taken beforehand, because other threads of the process may be asleep
  // as well.
  ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::SleepingThreads() >= sleeping + 2; }));
  const auto started = std::chrono::steady_clock::now();
  // This request asks for 2 s, so an answer within 1 s can be neither a finished sample nor one
  // that queued behind the 3 s holders.
  EXPECT_EQ(Get(Url("/debug/pprof/trace?seconds=2")).status, 503) << "a third waits for nobody";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // get() waits for both holders, so their places are free again before the profile is requested.
  for (auto& h : held) EXPECT_EQ(h.get().status, 200);

  auto profile = Get(Url("/debug/pprof/profile?seconds=1"));
#ifdef LNV_WITH_PROFILER
  EXPECT_EQ(profile.status, 200);
  EXPECT_FALSE(profile.body.empty());
#else
  EXPECT_EQ(profile.status, 500);
#endif
}

// The routes that take no token and act on the process or the machine
// answer programs and this service's own pages only: another site's page
// gets 403 before anything happens, with the cross-origin headers still on.
TEST_F(WebFrontTest, ControlRoutesRefuseOtherSitesBeforeActing) {
  const std::string proxy = R"({"ip":"1.2.3.4","port":"8080","name":"","password":"","type":"socks5"})";
  // The body is optional so that the GET calls send none at all, while both proxy calls carry the
  // JSON above.
  struct Call {
    const char* method;
    const char* path;
    std::optional<std::string> body;
  };
  const Call calls[] = {
      {"GET", "/api/exit", {}},
      {"GET", "/debug/pprof/", {}},
      {"GET", "/debug/pprof/cmdline", {}},
      {"GET", "/debug/pprof/symbol?0x1", {}},
      {"GET", "/debug/pprof/trace?seconds=1", {}},
      {"GET", "/debug/pprof/profile?seconds=1", {}},
      {"POST", "/api/v1/ip", proxy},
      {"DELETE", "/api/v1/ip", proxy},
  };
  // What a browser adds to another site's request: a fetch in cors or
  // no-cors mode, a page on another local port, a sandboxed frame, a
  // browser that sends Origin alone.
  const std::vector<std::string> foreign[] = {
      {"Origin: http://evil.example", "Sec-Fetch-Site: cross-site"},
      {"Sec-Fetch-Site: cross-site"},
      {"Origin: http://127.0.0.1:8080", "Sec-Fetch-Site: same-site"},
      {"Origin: null", "Sec-Fetch-Site: cross-site"},
      {"Origin: http://evil.example"},
  };
  // Atomic because the callback may run on another thread than the one reading the flag.
  std::atomic<bool> ended{false};
  env_.OnTerminate([&](int) { ended = true; });
  // Eight calls with five header sets make 40 requests, and each must be refused without a trace.
  for (const auto& call : calls) {
    for (const auto& headers : foreign) {
      auto with = headers;
      // text/plain is a type a page can post to another site without a preflight request, so the
      // refusal cannot rely on the browser asking first.
      with.emplace_back("Content-Type: text/plain");
      auto a = Send({.method = call.method, .url = Url(call.path), .headers = with, .body = call.body});
      EXPECT_EQ(a.status, 403) << call.method << " " << call.path << " " << headers.front();
      EXPECT_EQ(a.body, R"({"msg":"this route answers this service's own pages only"})");
      ExpectCorsHeaders(a);
    }
  }
  // These three checks have to stand before the admitted calls, which really do start the exit,
  // call the daemon and write the log line.
  EXPECT_FALSE(env_.services().closer.Exiting() || ended) << "the exit did not start";
  EXPECT_EQ(env_.daemon().Log(), std::vector<std::string>{}) << "the daemon was not called";
  EXPECT_EQ(CoreLog().find("/api/exit"), std::string::npos) << "refused before the request wrapper";

  // Programs (no such fields), a page of this service, the address bar.
  const std::string own = "http://127.0.0.1:" + std::to_string(server_->port());
  // An origin includes its port, so the server's actual port is needed here; the same host on port
  // 8080 is among the refused ones above.
  const std::vector<std::string> admitted[] = {
      {}, {"Origin: " + own, "Sec-Fetch-Site: same-origin"}, {"Sec-Fetch-Site: none"}};
  // The exit call comes first in the list and is sent three times, yet the later calls must still
  // be answered. That works because the callback only sets a flag and the server keeps running.
  for (const auto& call : calls) {
    if (std::string(call.path).find("seconds=") != std::string::npos) continue;  // sampled below, once
    for (const auto& headers : admitted) {
      auto a = Send({.method = call.method, .url = Url(call.path), .headers = headers, .body = call.body});
      EXPECT_EQ(a.status, 200) << call.method << " " << call.path << " " << (headers.empty() ? "-" : headers.front());
    }
  }
  // Only 403 is ruled out, since the profile route answers 500 in a build without the profiler.
  for (const char* path : {"/debug/pprof/trace?seconds=1", "/debug/pprof/profile?seconds=1"})
    EXPECT_NE(Get(Url(path), {"Origin: " + own, "Sec-Fetch-Site: same-origin"}).status, 403) << path;
  // The exit finishes some time after its answer, so the flag has to be waited for.
  EXPECT_TRUE(WaitFor([&] { return ended.load(); })) << "the exit ran";
  EXPECT_FALSE(env_.daemon().Log().empty());
}

// The translation routes check the token, and notify takes none: the
// messaging sites' scripts call them from their own pages.
TEST_F(WebFrontTest, TranslationAndNotifyStayOpenToOtherSites) {
  const std::vector<std::string> foreign = {"Origin: https://chat.example", "Sec-Fetch-Site: cross-site",
                                            "Content-Type: text/plain"};
  // The status tells which check answered: 401 comes from the token gate, while the origin rule
  // would give 403.
  auto gated = Send({.method = "POST", .url = Url("/api/v1/trans/text"), .headers = foreign, .body = "{}"});
  EXPECT_EQ(gated.status, 401) << "the token gate answers, not the origin rule: " << gated.body;
  ExpectCorsHeaders(gated);
  // The same 400 that "{}" gets without foreign headers, so the request got as far as the check of
  // its body.
  auto notify = Send({.method = "POST", .url = Url("/api/v1/trans/notify"), .headers = foreign, .body = "{}"});
  EXPECT_EQ(notify.status, 400) << notify.body;
  ExpectCorsHeaders(notify);
}

// At first only the web front is published, so API paths give 404 while pages already work. Route
// then adds the API under a running server, and a client thread checks that no request in between
// sees anything but the old or the new table.
TEST(WebFrontStartup, RequestsBeforeApiGetNotFoundAndTheTableIsSwappedWhole) {
  AppEnv env;
  http::Router router;
  router.Publish(app::web::BuildWebFront({}));
  TestServer server(router);
  EXPECT_EQ(Get(server.Url("/api/hello")).status, 404);
  EXPECT_EQ(Get(server.Url("/app/")).status, 200);
  // Requests keep flowing while the API table is published.
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread client([&] {
    while (!stop) {
      int s = Get(server.Url("/api/hello")).status;
      // Both statuses are right, depending on whether the request came before or after the swap.
      if (s != 200 && s != 404) ++bad;
    }
  });
  env.services().Route(router);
  // An EXPECT, because leaving the test here would destroy a thread that is still joinable, which
  // ends the whole process.
  EXPECT_EQ(Get(server.Url("/api/hello")).status, 200);
  stop = true;
  client.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(Get(server.Url("/app/")).status, 200) << "the web front stays";
}

// The bundle served from disk (static.enable false) never leaves its folder.
TEST(DiskBundle, ServesFilesAndNothingOutside) {
  // Files named secret.txt lie one and two levels above the served folder, so climbing by either
  // distance would find something to leak. The link sits inside the folder but points outside it,
  // which a check of the path text alone would not notice.
  TempDir base;
  base.Write("public/dist/index.html", "<h1>disk</h1>");
  // A run of 4096 equal bytes would shrink well, so a missing content-encoding below comes from
  // the file type and not from poor compression.
  base.Write("public/dist/movie.mp4", std::string(4096, 'm'));
  base.Write("public/dist/sub/index.html", "sub index");
  base.Write("public/secret.txt", "SECRET");
  base.Write("secret.txt", "SECRET");
  fs::create_symlink(base / "secret.txt", base / "public/dist/link");
  http::Router router;
  router.Publish(app::web::BuildWebFront({.staticEnable = false, .dist = "public/dist", .baseDir = base.path()}));
  TestServer server(router);

  EXPECT_EQ(Get(server.Url("/app/")).body, "<h1>disk</h1>");
  EXPECT_EQ(Get(server.Url("/browser/sub/")).body, "sub index");
  // A folder named without its final slash is redirected to the form with it, so that relative
  // links in its index resolve inside the folder. The query must survive the redirect.
  auto folder = Get(server.Url("/mobile/sub?x=1"));
  EXPECT_EQ(folder.status, 301);
  EXPECT_EQ(folder.headers["location"], "/mobile/sub/?x=1");

  auto video = Get(server.Url("/app/movie.mp4"), {"Accept-Encoding: gzip"});
  EXPECT_EQ(video.status, 200);
  EXPECT_EQ(video.headers.count("content-encoding"), 0u) << ".mp4 is never compressed";
  EXPECT_EQ(video.headers["content-type"], "video/mp4");
  EXPECT_EQ(Get(server.Url("/app/"), {"Accept-Encoding: gzip"}).headers["content-encoding"], "gzip");

  // The climbs are written plainly, percent-encoded in both letter cases, with an encoded slash
  // and with backslashes. The link and an encoded NUL follow the same rule.
  for (const char* path :
       {"/app/../secret.txt", "/app/../../secret.txt", "/app/%2e%2e/secret.txt", "/app/%2E%2E/%2e%2e/secret.txt",
        "/app/..%2fsecret.txt", "/app/..%5csecret.txt", "/app/..\\secret.txt", "/app/sub/../../secret.txt", "/app/link",
        "/app/%00", "/browser/%2e%2e%2f%2e%2e%2fsecret.txt"}) {
    // pathAsIs keeps the client from collapsing the dot segments itself, which would leave the
    // server nothing to refuse. The exact refusal status is left open; the body is checked as
    // well, so an error page may not carry the content either.
    auto a = Send({.url = server.Url(path), .pathAsIs = true});
    EXPECT_NE(a.status, 200) << path;
    EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << path;
  }
}
