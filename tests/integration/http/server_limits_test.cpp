#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <thread>

#include "app/web/request_wrapper.hpp"
#include "http/cors.hpp"
#include "logging/logger.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "support/threads.hpp"

using namespace testsupport;

namespace {

// Routes that only these tests register.
std::atomic<int> slowStarted{0};  // /slow requests whose handler has begun

std::unique_ptr<http::Router> LimitsRouter() {
  auto router = std::make_unique<http::Router>();
  http::RouteTable table;
  table.Use(http::Cors);
  table.Handle("GET", "/abort", {[](http::Context& ctx) {
                 ctx.Data(200, "text/plain", "must never be sent");
                 ctx.Abort();
               }});
  table.Handle("GET", "/throw", {[](http::Context&) { throw std::runtime_error("handler failed"); }});
  table.Handle("GET", "/ok", {[](http::Context& ctx) { ctx.Data(200, "text/plain", "ok"); }});
  table.Handle("GET", "/page", {[](http::Context& ctx) { ctx.Data(200, "text/html", std::string(16384, 'p')); }});
  table.Handle("GET", "/slow", {[](http::Context& ctx) {
                 ++slowStarted;
                 std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                 ctx.Data(200, "text/plain", "slow");
               }});
  table.Handle("POST", "/echo-size",
               {[](http::Context& ctx) { ctx.Data(200, "text/plain", std::to_string(ctx.request.body.size())); }});
  table.Handle("POST", "/echo-trailer",
               {[](http::Context& ctx) { ctx.Data(200, "text/plain", "[" + ctx.request.headers.Get("X-T") + "]"); }});
  router->Publish(std::move(table));
  return router;
}

// A chunked POST of "{}" to `path` whose trailer is `trailer` (fields, each
// ending in CRLF).
std::string ChunkedWithTrailer(const std::string& path, const std::string& trailer) {
  return "POST " + path + " HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" + trailer +
         "\r\n";
}

}  // namespace

TEST(ServerAnswers, AbortedOrFailedRequestsGetNoAnswerAndServingGoesOn) {
  auto router = LimitsRouter();
  TestServer server(*router);
  auto quiet = std::make_shared<logging::Logger>(logging::LoggerOptions{.toStderr = false});
  logging::Install(quiet, quiet);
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
  for (size_t at = 0; (at = raw.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++answers;
  EXPECT_EQ(answers, 3u) << raw;
}

TEST(ServerLimits, OversizedAndMalformedRequests) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.bodyLimit = 1024;
  options.headerLimit = 8 * 1024;
  TestServer server(*router, options);

  auto small = Send({.method = "POST", .url = server.Url("/echo-size"), .body = std::string(1024, 'a')});
  EXPECT_EQ(small.body, "1024");
  auto big = Send({.method = "POST", .url = server.Url("/echo-size"), .body = std::string(4096, 'a')});
  EXPECT_EQ(big.status, 413);
  // A declared length beyond the limit is refused before any body arrives.
  auto declared =
      RawExchange(server.port(), "POST /echo-size HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n");
  EXPECT_TRUE(declared.starts_with("HTTP/1.1 413")) << declared;

  auto header = Get(server.Url("/ok"), {"X-Big: " + std::string(16 * 1024, 'h')});
  EXPECT_EQ(header.status, 431);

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
  const std::string smuggled = "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n";
  // A POST whose Transfer-Encoding is `codings`, beside a length that would
  // frame the smuggled request as its body when `withLength`; a parser that
  // takes chunked reads a complete empty body.
  auto te = [&](const std::string& codings, bool withLength) {
    return "POST /echo-size HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: " + codings + "\r\n" +
           (withLength ? "Content-Length: 5\r\n" : "") + "\r\n0\r\n\r\n" + smuggled;
  };
  struct Case {
    const char* name;
    std::string raw;
    bool refused;
  };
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
      // Codings are a comma-separated list of tokens: anything else in the
      // value, with a length beside it, must not be framed by the length.
      {"x chunked", te("x chunked", true), true},
      {"identity chunked", te("identity chunked", true), true},
      {"gzip chunked", te("gzip chunked", true), true},
      {"identity folded onto chunked", te("identity\r\n chunked", true), true},
      {"chunked beside a length", te("chunked", true), true},
      {"gzip, chunked beside a length", te("gzip, chunked", true), true},
      {"chunked twice", te("chunked, chunked", false), true},
      {"an empty coding list", te(" , ", true), true},
      {"empty elements around chunked", te(", chunked ,", false), false},
      {"two lengths",
       "POST /echo-size HTTP/1.1\r\nHost: x\r\nContent-Length: 37\r\nContent-Length: 37\r\n\r\n" + smuggled, true},
      {"Host: a, b", "GET /ok HTTP/1.1\r\nHost: a, b\r\n\r\n" + smuggled, true},
      {"Host: a b", "GET /ok HTTP/1.1\r\nHost: a b\r\n\r\n" + smuggled, true},
      {"Host: a/b", "GET /ok HTTP/1.1\r\nHost: a/b\r\n\r\n" + smuggled, true},
      {"Host with a bad port", "GET /ok HTTP/1.1\r\nHost: a:80x\r\n\r\n" + smuggled, true},
      {"two Hosts on HTTP/1.0", "GET /ok HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", true},
      {"Host with a port", "GET /ok HTTP/1.1\r\nHost: 127.0.0.1:7583\r\nConnection: close\r\n\r\n", false},
      {"Host as an IPv6 literal", "GET /ok HTTP/1.1\r\nHost: [::1]:7583\r\nConnection: close\r\n\r\n", false},
      {"an empty Host", "GET /ok HTTP/1.1\r\nHost: \r\nConnection: close\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    const auto answer = RawExchange(server.port(), c.raw);
    if (!c.refused) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.")) << c.name << " -> " << answer;
      EXPECT_EQ(answer.find(" 400 "), std::string::npos) << c.name << " -> " << answer;
      continue;
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400") || answer.starts_with("HTTP/1.0 400")) << c.name << " -> " << answer;
    EXPECT_EQ(answer.find("\r\n\r\nok"), std::string::npos) << c.name << ": the body was answered as a request";
    EXPECT_EQ(answer.find("HTTP/1.", 1), std::string::npos) << c.name << ": one answer, then the connection closed";
  }
}

// Trailer fields count against the header limit and never reach a handler;
// a field too long for the parser's record is refused, not thrown.
TEST(ServerLimits, TrailersCountAgainstTheHeaderLimitAndAreDropped) {
  auto router = LimitsRouter();
  TestServer server(*router);
  std::string manyFields;
  for (int i = 0; i < 20000; ++i) manyFields += "X-" + std::to_string(i) + ": " + std::string(90, 'v') + "\r\n";
  struct Case {
    const char* name;
    std::string raw;
    const char* answer;
  };
  const Case cases[] = {
      {"a 66,000-byte trailer value", ChunkedWithTrailer("/nope", "X-T: " + std::string(66000, 'x') + "\r\n"),
       "HTTP/1.1 431"},
      {"a 66,000-byte trailer name", ChunkedWithTrailer("/nope", std::string(66000, 'n') + ": v\r\n"), "HTTP/1.1 431"},
      {"20,000 trailer fields", ChunkedWithTrailer("/echo-trailer", manyFields), "HTTP/1.1 431"},
      {"a trailer field is no header", ChunkedWithTrailer("/echo-trailer", "X-T: smuggled\r\n"), "HTTP/1.1 200"},
  };
  for (const auto& c : cases) {
    const auto answer = RawExchange(server.port(), c.raw, 10000);
    // A refusal may be cut off by the close when the client is still sending.
    const bool refusal = std::string_view(c.answer).ends_with("431");
    EXPECT_TRUE(answer.starts_with(c.answer) || (refusal && answer.empty()))
        << c.name << " -> " << answer.substr(0, 200);
    EXPECT_EQ(answer.find("smuggled"), std::string::npos) << c.name;
    EXPECT_EQ(Get(server.Url("/ok")).body, "ok") << c.name << ": the server serves on";
  }
}

TEST(ServerLimits, DefaultBodyLimitTakesA64MiBUpload) {
  auto router = LimitsRouter();
  TestServer server(*router);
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
  for (char c : header) {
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
  std::atomic<int> closedAfterMs[2] = {-1, -1};
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 2; ++i)
    tricklers.emplace_back([&, i] {
      int fd = Connect(server.port());
      const std::string head = "POST /echo-size HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      const auto start = std::chrono::steady_clock::now();
      for (int n = 0; n < 100; ++n) {
        char probe;
        if (::send(fd, "b", 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &probe, 1, MSG_DONTWAIT) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      closedAfterMs[i] = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      ::close(fd);
    });
  // The tricklers' own pace: 1.5 s in, both are inside the rate window and
  // behind their pace; a new client then takes the place of one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Get(server.Url("/ok")).body, "ok");
  for (auto& t : tricklers) t.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(closedAfterMs[i], 1000) << i;
    EXPECT_LT(closedAfterMs[i], 6000) << i << ": closed at the end of the rate window, not after 100 bytes";
  }
}

// Answers are paced like bodies: connections that pipeline requests and
// never read their answers make room for a new client at the cap, and each
// is closed once it has stayed behind its pace past the rate window. (The
// kernel buffers some 4 MiB of answers for each such peer before a write
// blocks, which sets the scale here.)
TEST(ServerLimits, AnswersNotTakenMakeRoomAtTheCapAndAreClosed) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.bodyRateWindow = std::chrono::seconds(6);
  options.bodyStall = std::chrono::seconds(6);
  options.maxConnections = 16;
  TestServer server(*router, options);
  const std::size_t kHostile = options.maxConnections + 8;
  std::string pipelined;
  // 6.4 MiB of answers: more than the kernel holds for a peer that reads
  // nothing.
  for (int i = 0; i < 400; ++i) pipelined += "GET /page HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> hostile;
  for (std::size_t i = 0; i < kHostile; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;  // the answers soon fill what the kernel holds for this peer
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      continue;
    }
    ::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    hostile.push_back(fd);
  }
  ASSERT_GT(hostile.size(), options.maxConnections);
  EXPECT_TRUE(WaitFor([&] { return server.Load().answers >= options.maxConnections * 9 / 10; }))
      << "the cap is held by connections stuck writing answers: " << server.Load().answers;
  int answered = 0;
  constexpr int kProbes = 20;
  for (int i = 0; i < kProbes; ++i)
    if (Send({.url = server.Url("/ok"), .headers = {"Connection: close"}, .timeoutMs = 3000}).body == "ok") ++answered;
  EXPECT_GE(answered, kProbes * 95 / 100) << "of " << kProbes << " new clients";
  EXPECT_TRUE(WaitFor([&] { return server.Load().connections == 0; }, std::chrono::seconds(30)))
      << server.Load().connections << " connections that take no answers are still open";
  for (int fd : hostile) ::close(fd);
}

// Sends a POST head to /echo-size declaring `length` bytes and the first
// `sent` of them; the connection, or -1.
int StartBody(int port, std::size_t length, std::size_t sent) {
  const int fd = Connect(port);
  const std::string head =
      "POST /echo-size HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + std::to_string(length) +
      "\r\n\r\n" + std::string(sent, 'a');
  for (std::size_t at = 0; fd >= 0 && at < head.size();) {
    const auto n = ::send(fd, head.data() + at, head.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  return fd;
}

HttpAnswer PostSize(const TestServer& server, std::size_t bytes) {
  return Send({.method = "POST", .url = server.Url("/echo-size"), .body = std::string(bytes, 'b')});
}

// Bodies in flight share a memory budget, charged for the storage each has
// taken as it arrived: a body whose growth would pass it is answered 503, a
// small one fits beside, and once the others are done it passes.
TEST(ServerLimits, BodiesInFlightShareAMemoryBudget) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.memoryBudget = 16 * 1024 * 1024;  // three times each body's storage is counted
  TestServer server(*router, options);
  constexpr std::size_t kMiB = 1024 * 1024;
  // 3 MiB of a 4 MiB body: its storage has grown to the declared 4 MiB.
  const int fd = StartBody(server.port(), 4 * kMiB, 3 * kMiB);
  EXPECT_TRUE(WaitFor([&] { return server.Load().budgetHeld >= 3 * 4 * kMiB; })) << "its storage has grown";
  HttpAnswer over;
  for (int i = 0; i < 100 && over.status != 503; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    over = PostSize(server, 2 * kMiB);
  EXPECT_EQ(over.status, 503) << "a second large body does not fit beside it";
  EXPECT_EQ(PostSize(server, 1000).body, "1000") << "a small one fits beside it";
  const std::string rest(kMiB, 'a');
  ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  const auto answer = ReadToClose(fd, 20);
  EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(4 * kMiB)), std::string::npos) << answer;
  // The first's thread hands its share back right after writing the answer.
  HttpAnswer again;
  for (int i = 0; i < 20 && again.status != 200; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    again = PostSize(server, 2 * kMiB);
  EXPECT_EQ(again.body, std::to_string(2 * kMiB)) << "the budget is back once the first is done";
}

// Heads that announce large bodies and send a byte hold next to nothing: a
// real upload goes through beside them.
TEST(ServerLimits, StalledHeadsDoNotHoldTheBudget) {
  auto router = LimitsRouter();
  TestServer server(*router);                  // the default budget and limits
  constexpr std::size_t kDeclared = 59559936;  // 56.8 MiB
  std::vector<int> stalled;
  for (int i = 0; i < 3; ++i) stalled.push_back(StartBody(server.port(), kDeclared, 1));
  EXPECT_TRUE(WaitFor([&] { return server.Load().bodies >= 3; })) << "the server reads the three bodies";
  EXPECT_EQ(PostSize(server, 1024 * 1024).body, std::to_string(1024 * 1024));
  for (int fd : stalled) ::close(fd);
}

// At the cap, bodies that have stalled make room for a new client however
// young they are: a client that replaces its stalled bodies every half
// second does not lock others out.
TEST(ServerLimits, StalledBodiesOfAnyAgeMakeRoomAtTheCap) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.maxConnections = 16;
  TestServer server(*router, options);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    std::deque<int> held;
    while (!stop) {
      for (std::size_t i = 0; i < options.maxConnections; ++i) held.push_back(StartBody(server.port(), 1000, 1));
      while (held.size() > options.maxConnections) ::close(held.front()), held.pop_front();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (int fd : held) ::close(fd);
  });
  EXPECT_TRUE(WaitFor([&] { return server.Load().connections >= options.maxConnections; }));
  int answered = 0;
  constexpr int kProbes = 40;
  for (int i = 0; i < kProbes; ++i) {
    if (Send({.url = server.Url("/ok"), .timeoutMs = 1000}).body == "ok") ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop = true;
  churn.join();
  EXPECT_GE(answered, kProbes * 95 / 100) << "of " << kProbes << " probes within a second each";
}

TEST(ServerLimits, AtTheCapIdleConnectionsMakeRoomBusyOnesDoNot) {
  auto router = LimitsRouter();
  http::ServerOptions options;
  options.maxConnections = 2;
  TestServer server(*router, options);
  // Two idle connections (and one trickling its header) hold the cap: new
  // clients take the place of the longest-waiting ones and are served.
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i) holders.emplace_back([&] { RawExchange(server.port(), "", 3000); });
  holders.emplace_back([&] { RawExchange(server.port(), "GET /ok HTTP/1.1\r\nHo", 3000); });
  // Two are at the cap; the third waits to be let in by an eviction.
  EXPECT_TRUE(WaitFor([&] { return server.Load().waiting >= 2; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(server.Url("/ok")).body, "ok") << i;
  for (auto& h : holders) h.join();

  // Two connections busy with a request: a third is closed at once.
  slowStarted = 0;
  std::vector<std::thread> busy;
  for (int i = 0; i < 2; ++i) busy.emplace_back([&] { EXPECT_EQ(Get(server.Url("/slow")).body, "slow"); });
  for (int i = 0; i < 500 && slowStarted < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slowStarted, 2);
  // A connection of the first half that the server has not yet seen close
  // may still be waiting, and makes room once: then only busy ones are left.
  std::string over = "not tried";
  for (int i = 0; i < 3 && !over.empty(); ++i)
    over = RawExchange(server.port(), "GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1000);
  EXPECT_EQ(over, "") << "no room while both are busy";
  for (auto& b : busy) b.join();
  EXPECT_EQ(Get(server.Url("/ok")).body, "ok") << "served again once they are done";
}

TEST(ServerLimits, ShutdownClosesOpenConnections) {
  auto router = LimitsRouter();
  auto server = std::make_unique<TestServer>(*router);
  int port = server->port();
  std::thread idle([port] { RawExchange(port, "", 30000); });
  EXPECT_TRUE(WaitFor([&] { return server->Load().connections >= 1; }));
  auto start = std::chrono::steady_clock::now();
  server.reset();
  idle.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RequestWrapper, StopsAFailureKeepsTheAnswerAndLogsTheRoute) {
  testsupport::TempDir logs;
  logging::LoggerOptions core{.toStderr = false};
  core.file = std::make_unique<logging::RotatingFile>(logs / "core.log", 1 << 20, std::chrono::hours(1));
  auto coreLogger = std::make_shared<logging::Logger>(std::move(core));
  logging::Install(coreLogger, coreLogger);
  http::Router router;
  http::RouteTable table;
  table.Handle("GET", "/half", {app::web::Wrap([](http::Context& ctx) {
                 ctx.Data(202, "text/plain", "written before the failure");
                 throw std::runtime_error("late failure");
               })});
  table.Handle("GET", "/nothing", {app::web::Wrap([](http::Context&) { throw 42; })});
  router.Publish(std::move(table));
  TestServer server(router);
  auto half = Get(server.Url("/half?x=1"));
  EXPECT_EQ(half.status, 202);
  EXPECT_EQ(half.body, "written before the failure");
  auto nothing = Get(server.Url("/nothing"));
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(nothing.body, "");
  auto log = testsupport::ReadFile(logs / "core.log");
  EXPECT_NE(log.find("http-method:GET, path:/half, exec-time:"), std::string::npos) << log;
  EXPECT_NE(log.find("http-method:GET, path:/nothing, exec-time:"), std::string::npos) << log;
  auto loud = std::make_shared<logging::Logger>(logging::LoggerOptions{});
  logging::Install(loud, loud);
}

// The head limit counts the head's bytes however they are split into
// fields; the target is a path or, for OPTIONS, "*", before anything is
// decoded; chunked framing ends every line with CRLF. Each refusal comes at
// once, with the connection still open.
TEST(ServerLimits, HeadBytesTargetFormAndChunkLineEnds) {
  auto router = LimitsRouter();
  TestServer server(*router);  // the default 64 KiB head limit
  auto fields = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "a: b\r\n";
    return out;
  };
  const std::string chunked = "POST /echo-size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string raw;
    const char* answer;
  };
  const Case cases[] = {
      {"13,640 small fields (81,913 bytes)", "GET /ok HTTP/1.1\r\nHost: x\r\n" + fields(13640) + "\r\n",
       "HTTP/1.1 431"},
      {"10,000 small fields (60,000 bytes)",
       "GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + fields(10000) + "\r\n", "HTTP/1.1 200"},
      {"an encoded slash first", "GET %2fok HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"an encoded slash first, upper case", "GET %2Fok HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"a query alone", "GET ?a=1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"* for GET", "GET * HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"* for OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 204"},
      {"a chunk-size line ending in LF", chunked + "5\nhello", "HTTP/1.1 400"},
      {"a last-chunk line ending in LF", chunked + "5\r\nhello\r\n0\n\r\n", "HTTP/1.1 400"},
      {"chunk data ending in LF", chunked + "5\r\nhello\n0\r\n\r\n", "HTTP/1.1 400"},
      {"a trailer field ending in LF", chunked + "0\r\nX-T: a\n\r\n", "HTTP/1.1 400"},
      {"a trailer's end in LF", chunked + "0\r\nX-T: a\r\n\n", "HTTP/1.1 400"},
      {"the body's end in LF", chunked + "0\r\n\n", "HTTP/1.1 400"},
      {"CRLF throughout",
       chunked + "5\r\nhello\r\n0\r\nX-T: a\r\n\r\nGET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200"},
  };
  for (const auto& c : cases) {
    const auto answer = RawExchange(server.port(), c.raw, 3000);
    EXPECT_TRUE(answer.starts_with(c.answer)) << c.name << " -> " << answer.substr(0, 200);
  }
  EXPECT_EQ(Get(server.Url("/ok")).body, "ok") << "the server serves on";
}

// A large head, served or refused, leaves free heap pages behind once it
// is done: they go back to the system as after a large body; small requests
// do not trim.
TEST(ServerLimits, LargeHeadsTrimTheHeap) {
  auto router = LimitsRouter();
  std::atomic<int> trims{0};
  http::ServerOptions options;
  options.releaseFreeMemory = [&] { ++trims; };
  TestServer server(*router, options);
  EXPECT_EQ(Get(server.Url("/ok")).body, "ok");
  EXPECT_EQ(PostSize(server, 1000).body, "1000");
  EXPECT_EQ(trims, 0) << "small requests";
  EXPECT_EQ(Get(server.Url("/ok"), {"X-Big: " + std::string(48 * 1024, 'h')}).body, "ok");
  EXPECT_TRUE(WaitFor([&] { return trims == 1; })) << "a large head served";
  std::string many = "GET /ok HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 13640; ++i) many += "a: b\r\n";
  EXPECT_TRUE(RawExchange(server.port(), many + "\r\n").starts_with("HTTP/1.1 431"));
  EXPECT_TRUE(WaitFor([&] { return trims == 2; })) << "a large head refused";
}
