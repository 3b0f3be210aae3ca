/*
 * Runs a real HTTP server on a loopback port and checks what a client sees when requests fail,
 * break the protocol, exceed a limit or compete for connections and memory. A test builds a
 * router, hands it by reference to a server with tightened options, then talks to it through the
 * client helper or with raw bytes where a proper client would refuse to send them. The router is
 * declared before the server so that it outlives it. Tests also share two process-wide states: the
 * start counter of the slow route, reset before use, and the installed loggers, put back at the
 * end of a test that swaps them.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "http/cors.hpp"
#include "logging/logger.hpp"
#include "router/request_wrapper.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

using namespace testsupport;

namespace {

// Routes that only these tests register.
std::atomic<int> slowStarted{0};  // /slow requests whose handler has begun

// Fills a local table first and moves it into the router in one step, so the server gets a router
// whose routes are complete.
std::unique_ptr<http::Router> LimitsRouter() {
  auto router = std::make_unique<http::Router>();
  http::RouteTable table;
  table.Use(http::Cors);
  // The answer is set before the abort, so the test proves that aborting discards a prepared
  // answer, not merely that none was written.
  table.Handle("GET", "/abort", {[](http::Context& ctx) {
                 ctx.Data(200, "text/plain", "must never be sent");
                 ctx.Abort();
               }});
  table.Handle("GET", "/throw", {[](http::Context&) { throw std::runtime_error("handler failed"); }});
  table.Handle("GET", "/ok", {[](http::Context& ctx) { ctx.Data(200, "text/plain", "ok"); }});
  // Counts before it sleeps: once the counter has moved, a test knows the handler holds its
  // connection for about the next 1.5 seconds.
  table.Handle("GET", "/slow", {[](http::Context& ctx) {
                 ++slowStarted;
                 std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                 ctx.Data(200, "text/plain", "slow");
               }});
  // Answers with the number of body bytes received, so even a huge upload can be checked through a
  // few digits.
  table.Handle("POST", "/echo-size",
               {[](http::Context& ctx) { ctx.Data(200, "text/plain", std::to_string(ctx.request.body.size())); }});
  router->Publish(std::move(table));
  return router;
}

}  // namespace

TEST(ServerAnswers, AbortedOrFailedRequestsGetNoAnswerAndServingGoesOn) {
  auto router = LimitsRouter();
  TestServer server(*router);
  // The failing handlers would otherwise log to stderr. Install replaces the loggers for the whole
  // process, so the end of the test puts a stderr logger back for the tests that follow.
  auto quiet = std::make_shared<logging::Logger>(logging::LoggerOptions{.toStderr = false});
  logging::Install(quiet, quiet);
  // Each path is tried through the client, which reports status 0 when nothing arrives, and then
  // raw, where even a partial status line would show. The request to /ok afterwards proves that
  // the failure stayed within its own connection.
  for (const char* path : {"/abort", "/throw"}) {
    auto a = Get(server.Url(path));
    EXPECT_EQ(a.status, 0) << path;
    EXPECT_EQ(a.error, "Server returned nothing (no headers, no data)") << path;
    auto raw = RawExchange(server.port(), std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n", 2000);
    EXPECT_EQ(raw, "") << path << ": the connection closes without a byte";
    EXPECT_EQ(Get(server.Url("/ok")).body, "ok");
  }
  auto loud = std::make_shared<logging::Logger>(logging::LoggerOptions{});
  logging::Install(loud, loud);
}

TEST(ServerAnswers, KeepAliveServesSeveralRequestsOnOneConnection) {
  auto router = LimitsRouter();
  TestServer server(*router);
  auto raw = RawExchange(server.port(),
                         "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n"
                         "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                         "GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  size_t answers = 0;
  // Counts status lines; stepping one past each hit keeps find from returning the same one again.
  // The unregistered path in the middle counts too, whatever its status, so an unmatched route
  // must not end the connection. The last request asks for the close that ends the exchange.
  for (size_t at = 0; (at = raw.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++answers;
  EXPECT_EQ(answers, 3u) << raw;
}

TEST(ServerLimits, OversizedAndMalformedRequests) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.bodyLimit = 1024;
  options.headerLimit = 8 * 1024;
  TestServer server(*router, options);

  // The limit is inclusive: exactly 1024 bytes pass with bodyLimit 1024, while the 4096 below are
  // refused with 413.
  auto small = Send({.method = "POST", .url = server.Url("/echo-size"), .body = std::string(1024, 'a')});
  EXPECT_EQ(small.body, "1024");
  auto big = Send({.method = "POST", .url = server.Url("/echo-size"), .body = std::string(4096, 'a')});
  EXPECT_EQ(big.status, 413);
  // A declared length beyond the limit is refused before any body arrives.
  auto declared =
      RawExchange(server.port(), "POST /echo-size HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n");
  EXPECT_TRUE(declared.starts_with("HTTP/1.1 413")) << declared;

  // A single field of 16 KiB is twice the header limit of 8 KiB, hence 431 although the route
  // exists.
  auto header = Get(server.Url("/ok"), {"X-Big: " + std::string(16 * 1024, 'h')});
  EXPECT_EQ(header.status, 431);

  // In order: no request line, an unknown version, a negative length, a broken percent escape and
  // a target without its leading slash. Each must get a 400, not a silent close.
  const char* malformed[] = {"GARBAGE\r\n\r\n", "GET /ok HTTP/9.9\r\n\r\n",
                             "POST /echo-size HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
                             "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", "GET ok HTTP/1.1\r\nHost: x\r\n\r\n"};
  for (const char* raw : malformed) {
    auto answer = RawExchange(server.port(), raw);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << raw << " -> " << answer;
  }
  EXPECT_EQ(Get(server.Url("/ok")).body, "ok") << "the server keeps serving";
}

// Framing that another reader could take differently is refused and the
// connection closed, so nothing after it is read as a request of its own.
TEST(ServerLimits, TransferEncodingAndHostAsHttp11Requires) {
  auto router = LimitsRouter();
  TestServer server(*router);
  // A complete, valid request placed behind the doubtful one. If the server misjudged where the
  // first ends and read on, its "ok" would appear in the answer.
  const std::string smuggled = "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* name;
    std::string raw;
    bool refused;
  };
  // The accepted cases mark the border: with chunked as the last coding the body's end is known,
  // and Host is mandatory from HTTP/1.1 on, not in 1.0.
  const Case cases[] = {
      {"chunked last",
       "POST /echo-size HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       false},
      {"chunked, identity",
       "POST /echo-size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + smuggled, true},
      {"identity with a length",
       "POST /echo-size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\nContent-Length: 37\r\n\r\n" + smuggled,
       true},
      {"chunked, then identity in a second field",
       "POST /echo-size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n" +
           smuggled,
       true},
      {"chunked on HTTP/1.0", "POST /echo-size HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       true},
      {"no Host", "GET /ok HTTP/1.1\r\n\r\n" + smuggled, true},
      {"two Hosts", "GET /ok HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + smuggled, true},
      {"HTTP/1.0 without Host", "GET /ok HTTP/1.0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    const auto answer = RawExchange(server.port(), c.raw);
    if (!c.refused) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.")) << c.name << " -> " << answer;
      // Any status except 400 will do here; the case is about the framing being accepted, not
      // about what the route makes of it.
      EXPECT_EQ(answer.find(" 400 "), std::string::npos) << c.name << " -> " << answer;
      continue;
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400") || answer.starts_with("HTTP/1.0 400")) << c.name << " -> " << answer;
    EXPECT_EQ(answer.find("\r\n\r\nok"), std::string::npos) << c.name << ": the body was answered as a request";
    // The search starts at offset 1 to skip the answer's own status line at offset 0, so a hit
    // means a second answer.
    EXPECT_EQ(answer.find("HTTP/1.", 1), std::string::npos) << c.name << ": one answer, then the connection closed";
  }
}

TEST(ServerLimits, DefaultBodyLimitTakesA64MiBUpload) {
  auto router = LimitsRouter();
  TestServer server(*router);
  // 4096 bytes more than 64 MiB, 67,112,960 in all, so a default limit of exactly 64 MiB would
  // fail. The default memory budget has to admit this body as well.
  std::string body(64 * 1024 * 1024 + 4096, 'v');
  auto a = Send({.method = "POST", .url = server.Url("/echo-size"), .body = body, .timeoutMs = 60000});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, std::to_string(body.size()));
}

TEST(ServerLimits, IdleAndSlowHeaderConnectionsAreClosed) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.idleTimeout = std::chrono::seconds(1);
  options.headerTimeout = std::chrono::seconds(1);
  TestServer server(*router, options);
  auto start = std::chrono::steady_clock::now();
  // The first connection sends nothing, the second stops in the middle of its header. They run one
  // after the other, about a second each, and the 8-second bound is shorter than a single
  // 10-second client wait, so neither can have ended by the client giving up.
  EXPECT_EQ(RawExchange(server.port(), "", 10000), "");
  EXPECT_EQ(RawExchange(server.port(), "GET /ok HTTP/1.1\r\nHost:", 10000), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8))
      << "both connections were closed by the server, not by the client's patience";
}

TEST(ServerLimits, AClientTricklingItsHeaderIsCutOffAtTheHeaderLimit) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.headerTimeout = std::chrono::seconds(1);
  TestServer server(*router, options);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // One byte every 100 ms, never finishing the header.
  const std::string header = "GET /ok HTTP/1.1\r\nX-Slow: " + std::string(200, 's');
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // The 226 bytes would take over 22 seconds, while each byte counts as fresh activity. A timer
  // restarted by every byte would never fire, so the limit must cover the header as a whole.
  for (char c : header) {
    // A send can still succeed after the peer has closed, so the close is also looked for by
    // reading: recv returns 0 at the end of the stream and -1 while the connection is open with
    // nothing to read. MSG_NOSIGNAL turns a broken pipe into an error instead of a signal that
    // would kill the test process.
    if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    char probe;
    if (::recv(fd, &probe, 1, MSG_DONTWAIT) == 0) {
      closed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(fd);
  EXPECT_TRUE(closed) << "the server kept a trickling client past its header limit";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A body must keep coming at the minimum pace: a trickling one is closed at
// the end of the rate window, and below the pace it makes room at the cap.
TEST(ServerLimits, BodiesBelowTheMinimumPaceAreCutOff) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.bodyRateWindow = std::chrono::seconds(2);
  options.maxConnections = 2;
  TestServer server(*router, options);
  // Stays -1 if a thread never gets to store its time, which then fails the lower bound. Each
  // thread writes its own slot, and the slots are read after the join.
  std::atomic<int> closedAfterMs[2] = {-1, -1};
  std::vector<std::thread> tricklers;
  // The index is captured by value because the loop variable moves on while the threads run.
  for (int i = 0; i < 2; ++i)
    tricklers.emplace_back([&, i] {
      int fd = Connect(server.port());
      const std::string head = "POST /echo-size HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      const auto start = std::chrono::steady_clock::now();
      // At one byte per 200 ms the declared 100 bytes would take about 20 seconds, far beyond the
      // 2-second window.
      for (int n = 0; n < 100; ++n) {
        char probe;
        if (::send(fd, "b", 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &probe, 1, MSG_DONTWAIT) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      closedAfterMs[i] = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      ::close(fd);
    });
  // 1.5 seconds is still inside the rate window, so both tricklers hold their places when the new
  // client arrives. One is therefore cut at about 1.5 seconds and the other at about 2, which the
  // bounds of 1000 and 6000 ms both allow for.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Both connections of the cap trickle a body: a new client takes the place of one.
  EXPECT_EQ(Get(server.Url("/ok")).body, "ok");
  for (auto& t : tricklers) t.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(closedAfterMs[i], 1000) << i;
    EXPECT_LT(closedAfterMs[i], 6000) << i << ": closed at the end of the rate window, not after 100 bytes";
  }
}

// Bodies in flight share a memory budget: one that would pass it is refused
// from its header, before its body is read; once the others are done it passes.
TEST(ServerLimits, BodiesInFlightShareAMemoryBudget) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.memoryBudget = 10 * 1024 * 1024;  // three times the length of each body is counted
  TestServer server(*router, options);
  // Counted threefold, this body takes 9 of the 10 MiB. A further 1 MiB body would need 3 and is
  // refused; one of 1000 bytes needs 3000 and fits in the rest.
  const std::size_t first = 3 * 1024 * 1024;
  int fd = Connect(server.port());
  const std::string head =
      "POST /echo-size HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: 100-continue\r\nContent-Length: " +
      std::to_string(first) + "\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  // The server asks for the body once the first header holds its share: no
  // probe below can be in flight before that.
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string interim;
  char piece[256];
  // Reads up to the blank line that ends the interim answer, testing for it before each recv so as
  // not to block once it is there. The receive timeout makes a silent server fail the assertion
  // below instead of hanging the test.
  for (ssize_t n; interim.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, piece, sizeof piece, 0)) > 0;)
    interim.append(piece, static_cast<std::size_t>(n));
  ASSERT_TRUE(interim.starts_with("HTTP/1.1 100 Continue")) << interim;
  // A second large body does not fit beside it.
  const auto over = Send({.method = "POST", .url = server.Url("/echo-size"), .body = std::string(1024 * 1024, 'b')});
  EXPECT_EQ(over.status, 503);
  EXPECT_EQ(Send({.method = "POST", .url = server.Url("/echo-size"), .body = std::string(1000, 'b')}).body, "1000")
      << "a small one fits beside it";
  const std::string body(first, 'a');
  ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  // Ends when the server closes, which the request's "Connection: close" asks for; on a kept-alive
  // connection it would wait for the receive timeout.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(first)), std::string::npos) << answer;
  // The first's thread hands its share back right after writing the answer.
  HttpAnswer again;
  // Up to 20 tries with 50 ms between them, because the client can see the end of the answer
  // before the share is returned. A single try could meet a 503 that is merely early.
  for (int i = 0; i < 20 && again.status != 200; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    again = Send({.method = "POST", .url = server.Url("/echo-size"), .body = std::string(1024 * 1024, 'b')});
  EXPECT_EQ(again.body, std::to_string(1024 * 1024)) << "the budget is back once the first is done";
}

TEST(ServerLimits, AtTheCapIdleConnectionsMakeRoomBusyOnesDoNot) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.maxConnections = 2;
  TestServer server(*router, options);
  // Two idle connections (and one trickling its header) hold the cap: new
  // clients take the place of the longest-waiting ones and are served.
  std::vector<std::thread> holders;
  // With the partial header below, three connections compete for two places, so one is already
  // displaced before the real clients come. What the holders receive is not checked, since being
  // cut off is expected.
  for (int i = 0; i < 2; ++i) holders.emplace_back([&] { RawExchange(server.port(), "", 3000); });
  holders.emplace_back([&] { RawExchange(server.port(), "GET /ok HTTP/1.1\r\nHo", 3000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(server.Url("/ok")).body, "ok") << i;
  for (auto& h : holders) h.join();

  // Two connections busy with a request: a third is closed at once.
  slowStarted = 0;
  std::vector<std::thread> busy;
  for (int i = 0; i < 2; ++i) busy.emplace_back([&] { EXPECT_EQ(Get(server.Url("/slow")).body, "slow"); });
  // Waits up to 5 seconds for both handlers to have begun. Without it the probe could arrive while
  // a connection is still waiting for its request and could be displaced. The probes must then fit
  // into the handlers' 1.5 seconds.
  for (int i = 0; i < 500 && slowStarted < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slowStarted, 2);
  // A connection of the first half that the server has not yet seen close
  // may still be waiting, and makes room once: then only busy ones are left.
  std::string over = "not tried";
  // The non-empty start value makes the loop run at least once, and the first empty answer,
  // meaning a refused connection, ends it.
  for (int i = 0; i < 3 && !over.empty(); ++i)
    over = RawExchange(server.port(), "GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1000);
  EXPECT_EQ(over, "") << "no room while both are busy";
  for (auto& b : busy) b.join();
  EXPECT_EQ(Get(server.Url("/ok")).body, "ok") << "served again once they are done";
}

TEST(ServerLimits, ShutdownClosesOpenConnections) {
  auto router = LimitsRouter();
  auto server = std::make_unique<TestServer>(*router);
  // Copied out so that the idle thread does not touch the server object, which is destroyed while
  // the thread still runs.
  int port = server->port();
  std::thread idle([port] { RawExchange(port, "", 30000); });
  // Gives the idle client time to connect; the shutdown should meet an open connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  server.reset();
  // Joining before the clock is read includes the moment the client notices the close. Its own
  // patience is 30 seconds, so staying under 10 shows that the server ended the connection.
  idle.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RequestWrapper, StopsAFailureKeepsTheAnswerAndLogsTheRoute) {
  // Declared first and so destroyed last, after the server and the local logger that use the file
  // inside it.
  testsupport::TempDir logs;
  logging::LoggerOptions core{.toStderr = false};
  core.file = std::make_unique<logging::RotatingFile>(logs / "core.log", 1 << 20, std::chrono::hours(1));
  // The options own the log file through a unique_ptr, so they have to be moved into the logger.
  auto coreLogger = std::make_shared<logging::Logger>(std::move(core));
  logging::Install(coreLogger, coreLogger);
  http::Router router;
  http::RouteTable table;
  // Unlike the bare /throw route above, a wrapped handler that fails still gets an answer: the 202
  // and the body set before the throw go out.
  table.Handle("GET", "/half", {router::Wrap([](http::Context& ctx) {
                 ctx.Data(202, "text/plain", "written before the failure");
                 throw std::runtime_error("late failure");
               })});
  // Throws an int, which a handler for std::exception alone would miss. As nothing was written,
  // the client gets 200 with an empty body.
  table.Handle("GET", "/nothing", {router::Wrap([](http::Context&) { throw 42; })});
  router.Publish(std::move(table));
  TestServer server(router);
  auto half = Get(server.Url("/half?x=1"));
  EXPECT_EQ(half.status, 202);
  EXPECT_EQ(half.body, "written before the failure");
  auto nothing = Get(server.Url("/nothing"));
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(nothing.body, "");
  // Read right after the answers, so the entries must have reached the file by then. The comma
  // directly after the path in the expected text also shows that the query "?x=1" is left out.
  auto log = testsupport::ReadFile(logs / "core.log");
  EXPECT_NE(log.find("http-method:GET, path:/half, exec-time:"), std::string::npos) << log;
  EXPECT_NE(log.find("http-method:GET, path:/nothing, exec-time:"), std::string::npos) << log;
  auto loud = std::make_shared<logging::Logger>(logging::LoggerOptions{});
  logging::Install(loud, loud);
}
