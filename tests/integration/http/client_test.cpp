/*
 * Checks the outgoing HTTP client against a local server whose routes echo, stall, fail or send
 * too much. The tests separate two kinds of result: an answer with whatever status is a success,
 * while a timeout, a cancellation, an oversized body or a refused connection is an error with a
 * kind and a message. Further tests cover the reuse of connections and the choice between a direct
 * call and the environment's proxy. The matching of no-proxy lists is tested as a plain function,
 * without a server.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "http/call_failure.hpp"
#include "http/client.hpp"
#include "http/user_agent.hpp"
#include "providers/openai/holder.hpp"
#include "support/scoped_env.hpp"
#include "support/test_server.hpp"

using namespace testsupport;

namespace {

// A peer that reports what it received, answers with any status, stalls, or
// sends more than a caller accepts.
class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    http::RouteTable table;
    // Reports what arrived in two ways: selected request headers come back as response headers,
    // and method, target and body are joined with blanks into the response body.
    table.Handle("POST", "/echo", {[](http::Context& ctx) {
                   ctx.response.headers.Set("X-Seen-Token", ctx.request.headers.Get("x-token"));
                   ctx.response.headers.Set("X-Peer", ctx.request.remoteAddress);
                   ctx.response.headers.Set("X-Seen-Agent", ctx.request.headers.Get("User-Agent"));
                   ctx.Data(200, "text/plain", ctx.request.method + " " + ctx.request.target + " " + ctx.request.body);
                 }});
    table.Handle("GET", "/peer", {[](http::Context& ctx) { ctx.Data(200, "text/plain", ctx.request.remoteAddress); }});
    table.Handle("GET", "/missing", {[](http::Context& ctx) { ctx.Data(404, "text/plain", "gone"); }});
    // Two seconds is longer than each limit used against this route, and longer than the 1500 ms
    // bound, so a call that merely waited for the answer would be noticed.
    table.Handle("GET", "/slow", {[](http::Context& ctx) {
                   std::this_thread::sleep_for(std::chrono::seconds(2));
                   ctx.Data(200, "text/plain", "late");
                 }});
    table.Handle("GET", "/big", {[](http::Context& ctx) { ctx.Data(200, "text/plain", std::string(4096, 'b')); }});
    router_.Publish(std::move(table));
    server_ = std::make_unique<TestServer>(router_);
  }
  std::string Url(const std::string& path) const { return server_->Url(path); }

  http::Router router_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace

TEST_F(ClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  // The query has to survive in the target: the echo of this call is "POST /echo?a=1 payload".
  auto r = http::Send({.method = "POST", .url = Url("/echo?a=1"), .headers = {{"x-token", "tok"}}, .body = "payload"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->statusText, "200 OK");
  EXPECT_EQ(r->body, "POST /echo?a=1 payload");
  EXPECT_EQ(r->headers.Get("x-seen-token"), "tok");
  EXPECT_EQ(r->headers.Get("x-seen-agent"), http::UserAgent()) << "every call names the program";
  EXPECT_TRUE(http::UserAgent().starts_with("lintavo_backend/")) << http::UserAgent();
  EXPECT_GT(http::UserAgent().size(), std::string("lintavo_backend/").size()) << "with its version";
}

TEST_F(ClientTest, AnyStatusIsAnAnswerWithItsStatusLine) {
  auto r = http::Send({.url = Url("/missing")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->statusText, "404 Not Found");
  EXPECT_EQ(r->body, "gone");
}

TEST_F(ClientTest, TransportFailuresAreErrors) {
  // The limit is not written as a number a key-failure test could take for a
  // status code (403 ms).
  auto timedOut = http::Send({.url = Url("/slow"), .timeout = std::chrono::milliseconds(403)});
  ASSERT_FALSE(timedOut.ok());
  // 403 ms is 0.403 s, which the message rounds to 0.4, so the digits 403 do not appear in it.
  EXPECT_EQ(timedOut.error().message, "GET " + Url("/slow") + ": no answer within 0.4 s");
  EXPECT_EQ(timedOut.error().kind, utils::ErrorKind::Timeout);
  EXPECT_FALSE(providers::openai::IsNeedChangeKey(timedOut.error()));

  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto cancelled = http::Send({.url = Url("/slow"), .cancel = stop.get_token()});
  // Joined before the first ASSERT, since returning with a joinable thread would end the process.
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().message, "GET " + Url("/slow") + ": cancelled");
  // A stop request counts as a transport failure. The deadline cases below end with the same ":
  // cancelled" text but the Timeout kind, so callers must go by the kind and not by the message.
  EXPECT_EQ(cancelled.error().kind, utils::ErrorKind::Transport);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500))
      << "the call ended before the peer answered";

  // The caller's own deadline ends the call as a stop request would, with
  // the kind of a deadline; the call's limit, when it comes first, is still
  // a timeout.
  struct DeadlineCase {
    std::chrono::milliseconds timeout, cancelAfter;
    const char* ending;
    utils::ErrorKind kind;
  };
  // In the first case the deadline beats a longer limit, in the second a zero timeout must not end
  // the call at once, and in the third the call's own limit comes first and brings its own
  // message.
  for (const auto& c : {DeadlineCase{std::chrono::milliseconds(30000), std::chrono::milliseconds(300), ": cancelled",
                                     utils::ErrorKind::Timeout},
                        DeadlineCase{std::chrono::milliseconds(0), std::chrono::milliseconds(300), ": cancelled",
                                     utils::ErrorKind::Timeout},
                        DeadlineCase{std::chrono::milliseconds(403), std::chrono::milliseconds(30000),
                                     ": no answer within 0.4 s", utils::ErrorKind::Timeout}}) {
    start = std::chrono::steady_clock::now();
    auto ended = http::Send({.url = Url("/slow"), .timeout = c.timeout, .cancelAfter = c.cancelAfter});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().message, "GET " + Url("/slow") + c.ending);
    EXPECT_EQ(ended.error().kind, c.kind);
    // The expected duration is the smaller of the two limits, less 5 ms: 295, 295 and 398 ms for
    // the three cases. A zero timeout is replaced by the deadline first; otherwise the minimum
    // would be 0 and the check could not fail.
    EXPECT_GE(took,
              std::min(c.timeout.count() ? c.timeout : c.cancelAfter, c.cancelAfter) - std::chrono::milliseconds(5))
        << "libcurl may fire its limit a little early";
    EXPECT_LT(took, std::chrono::milliseconds(1500));
  }

  // The route sends 4096 bytes, four times what this call accepts.
  auto tooBig = http::Send({.url = Url("/big"), .maxResponseBytes = 1024});
  ASSERT_FALSE(tooBig.ok());
  EXPECT_NE(tooBig.error().message.find("answer larger than 1024 bytes"), std::string::npos);
  EXPECT_EQ(tooBig.error().kind, utils::ErrorKind::BadReply);
  EXPECT_EQ(tooBig.error().status, 200) << "the head had arrived: its status stays with the failure";

  // Relies on nothing listening on port 1 of the local machine.
  auto refused = http::Send({.url = "http://127.0.0.1:1/x"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, utils::ErrorKind::Transport);
  EXPECT_EQ(refused.error().status, 0) << "no answer, no status";
  EXPECT_FALSE(http::Send({.url = "file:///etc/passwd"}).ok()) << "only http and https";
}

// The set holds the distinct caller addresses the server reported, so a sixth call from a new
// address would add a second entry. The second thread may insert without a lock because this one
// only waits in join() meanwhile.
TEST_F(ClientTest, ConnectionsAreReusedAcrossCallsAndThreads) {
  std::set<std::string> peers;
  for (int i = 0; i < 5; ++i) peers.insert(http::Send({.url = Url("/peer")})->body);
  std::thread other([&] { peers.insert(http::Send({.url = Url("/peer")})->body); });
  other.join();
  EXPECT_EQ(peers.size(), 1u) << "every call went over the same kept-alive connection";
}

TEST_F(ClientTest, LoopbackCallsIgnoreTheEnvironmentsProxyRemoteOnesUseIt) {
  // The proxy variables point at a closed port: loopback peers are still
  // reached directly.
  ScopedEnv env;
  for (const char* name : {"http_proxy", "all_proxy"}) env.Set(name, "http://127.0.0.1:1");
  // Both spellings of the local host, the number and the name, must bypass the proxy. If one went
  // to the closed port, the call would fail.
  const std::string urls[] = {Url("/peer"), "http://localhost:" + std::to_string(server_->port()) + "/peer"};
  for (const auto& url : urls) {
    auto direct = http::Send({.url = url});
    ASSERT_TRUE(direct.ok()) << url << ": " << direct.error().message;
    EXPECT_EQ(direct->status, 200) << url;
  }
  // A remote host goes through the proxy, here this peer: it receives the
  // request in the absolute form a proxy is sent. A name that merely starts
  // like a loopback address is remote.
  env.Set("http_proxy", Url("").c_str());
  // Names under .invalid are reserved and do not resolve, so getting an answer at all proves that
  // the request went to the proxy.
  for (const char* url : {"http://remote.invalid/echo", "http://127.0.0.1.invalid/echo"}) {
    auto proxied = http::Send({.method = "POST", .url = url, .body = "x"});
    ASSERT_TRUE(proxied.ok()) << url << ": " << proxied.error().message;
    // Only the presence of an answer matters; how this peer treats the absolute form is not this
    // test's concern.
    EXPECT_NE(proxied->status, 0) << url;
  }
}

TEST(NoProxy, NamesHostsAndTheirSubdomains) {
  struct Case {
    const char* list;
    const char* host;
    bool bypass;
  };
  // A list entry covers the host itself and names below it, without regard to letter case. The
  // match must begin at a label: "badexample.com" ends in "example.com" but is another host. It
  // does not work upwards either, and blank entries match nothing.
  const Case cases[] = {
      {"*", "api.example.com", true},
      {"example.com", "example.com", true},
      {"example.com", "api.EXAMPLE.com", true},
      {".example.com", "api.example.com", true},
      {"other.org, example.com", "api.example.com", true},
      {"example.com", "badexample.com", false},
      {"api.example.com", "example.com", false},
      {"", "example.com", false},
      {" , ", "example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http::NoProxyNames(c.list, c.host), c.bypass) << c.list << " / " << c.host;
}
