#include <gtest/gtest.h>

#include <thread>

#include "app/startup/routes.hpp"
#include "logging/logger.hpp"
#include "proxy/proxy.hpp"
#include "support/app_env.hpp"
#include "support/http_client.hpp"
#include "support/scoped_env.hpp"
#include "support/test_server.hpp"

using namespace testsupport;
using json = nlohmann::ordered_json;

namespace {

class ProxyApi : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      envVars_.Set(name, nullptr);
    env_.services().Route(router_);
    server_ = std::make_unique<TestServer>(router_);
  }
  HttpAnswer Call(const std::string& method, const std::string& body) {
    return Send({.method = method,
                 .url = server_->Url("/api/v1/ip"),
                 .headers = {"Content-Type: application/json"},
                 .body = body});
  }
  static std::string Info(bool systemNode = false, const std::string& password = "") {
    return json{{"ip", "1.2.3.4"},      {"port", "8080"},   {"name", "amy"},
                {"password", password}, {"type", "socks5"}, {"enableSystemNode", systemNode}}
        .dump();
  }
  static std::string NameOf(bool systemNode = false, const std::string& password = "") {
    return proxy::ProxyName({.Ip = "1.2.3.4",
                             .Port = "8080",
                             .Name = "amy",
                             .Password = password,
                             .Type = "socks5",
                             .EnableSystemNode = systemNode});
  }
  // The application log goes to a file until ReadLog, which gives its text.
  void CaptureLog() {
    auto file = std::make_unique<logging::RotatingFile>(env_.dir() / "app.log", 1 << 20, std::chrono::hours(24));
    logging::Install(
        std::make_shared<logging::Logger>(logging::LoggerOptions{}),
        std::make_shared<logging::Logger>(logging::LoggerOptions{.file = std::move(file), .toStderr = false}));
  }
  std::string ReadLog() {
    logging::Install(std::make_shared<logging::Logger>(logging::LoggerOptions{}),
                     std::make_shared<logging::Logger>(logging::LoggerOptions{}));
    return ReadFile(env_.dir() / "app.log");
  }
  // The nodes of the only chain the daemon holds.
  std::vector<json> Nodes() {
    std::vector<json> nodes;
    const auto chains = env_.daemon().Chains();
    EXPECT_EQ(chains.size(), 1u);
    if (chains.empty()) return nodes;
    for (const auto& hop : chains[0]["hops"]) nodes.push_back(hop["nodes"][0]);
    return nodes;
  }

  ScopedEnv envVars_;
  AppEnv env_;
  http::Router router_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace

TEST_F(ProxyApi, ANewProxyGetsAServiceAndAChainOnAFreeLoopbackPort) {
  auto answer = Call("POST", Info(false, "p:w%d"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto body = json::parse(answer.body);
  ASSERT_TRUE(body["port"].is_string()) << "the port is text";
  const std::string port = body["port"];
  EXPECT_EQ(answer.body, R"({"msg":"success","port":")" + port + R"("})");

  const std::string name = NameOf(false, "p:w%d");
  const auto received = env_.daemon().Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], R"({"addr":"127.0.0.1:)" + port + R"(","handler":{"chain":"chain-)" + name +
                             R"(","type":"http"},"listener":{"type":"tcp"},"name":"service-)" + name + R"("})");
  EXPECT_EQ(received[1],
            R"({"hops":[{"name":"hop-0","nodes":[{"addr":"1.2.3.4:8080","connector":{"auth":{"password":"p:w%d",)"
            R"("username":"amy"},"type":"socks5"},"dialer":{"tls":{"serverName":"1.2.3.4"},"type":"tcp"},)"
            R"("name":"node-1"}]}],"name":"chain-)" +
                name + R"("})");
  EXPECT_EQ(env_.daemon().Log(),
            (std::vector<std::string>{"GET /config", "POST /config/services", "POST /config/chains"}))
      << "the service first, then the chain it names";

  // The same six values again: the existing port, nothing sent.
  CaptureLog();
  auto again = Call("POST", Info(false, "p:w%d"));
  const auto log = ReadLog();
  EXPECT_EQ(again.body, R"({"msg":"success","port":")" + port + R"("})");
  EXPECT_NE(log.find("WARN"), std::string::npos) << log;
  EXPECT_NE(log.find("重复的代理配置，端口为: " + port), std::string::npos) << log;
  EXPECT_EQ(env_.daemon().Log().size(), 4u);
  EXPECT_EQ(env_.daemon().Received().size(), 2u);
  EXPECT_EQ(env_.services().proxyPorts.Created(), std::vector<std::string>{port}) << "the status page's list";
}

TEST_F(ProxyApi, AnExistingServiceAnswersThePortOfItsAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {":40001", R"({"msg":"success","port":"40001"})"},
      {"127.0.0.1:40002", R"({"msg":"success","port":"40002"})"},
      {"[::1]:40003", R"({"msg":"代理配置失败，请尝试重启客户端程序"})"},
      {"40004", R"({"msg":"代理配置失败，请尝试重启客户端程序"})"},
  };
  for (const auto& [addr, want] : cases) {
    const std::string password = addr;  // a name of its own per case
    env_.daemon().AddService({{"addr", addr}, {"name", "service-" + NameOf(false, password)}});
    auto answer = Call("POST", Info(false, password));
    EXPECT_EQ(answer.status, std::string(want).find("success") != std::string::npos ? 200 : 500) << addr;
    EXPECT_EQ(answer.body, want) << addr;
  }
  EXPECT_TRUE(env_.daemon().Received().empty());
  EXPECT_TRUE(env_.services().proxyPorts.Created().empty()) << "another process set these up";
}

TEST_F(ProxyApi, DaemonFailures) {
  struct Case {
    const char* name;
    const char* path;
    sandbox::Fault fault;
    int status;
    std::string prefix;  // of the answer's msg
  };
  const Case cases[] = {
      {"garbage snapshot", "/config", {.garbage = true}, 500, "代理配置失败，请尝试重启客户端程序"},
      {"a refused creation counts as done", "/config/services", {.status = 500}, 200, "success"},
  };
  for (const auto& c : cases) {
    env_.daemon().SetFault(c.path, c.fault);
    auto answer = Call("POST", Info(false, c.name));
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(json::parse(answer.body)["msg"].get<std::string>().rfind(c.prefix, 0), 0u) << c.name << answer.body;
    env_.daemon().SetFault(c.path, {});
  }

  // No daemon at all.
  AppEnv nowhere([](config::Settings& s) { s.proxyDaemonUrl = "http://127.0.0.1:1"; });
  http::Router router;
  nowhere.services().Route(router);
  TestServer server(router);
  auto call = [&](const std::string& method, const std::string& body) {
    return Send({.method = method,
                 .url = server.Url("/api/v1/ip"),
                 .headers = {"Content-Type: application/json"},
                 .body = body});
  };
  CaptureLog();
  auto down = call("POST", Info());
  const auto log = ReadLog();
  EXPECT_NE(log.find("代理配置失败: "), std::string::npos) << log;
  EXPECT_EQ(down.status, 500);
  EXPECT_EQ(down.body, R"({"msg":"代理配置失败，请尝试重启客户端程序"})");
  auto stop = call("DELETE", Info());
  EXPECT_EQ(stop.status, 500);
  EXPECT_EQ(json::parse(stop.body)["msg"].get<std::string>().rfind("关闭代理失败: ", 0), 0u) << stop.body;
}

TEST_F(ProxyApi, DeleteRemovesTheServiceThenTheChainWhateverTheDaemonAnswers) {
  ASSERT_EQ(Call("POST", Info()).status, 200);
  const std::string name = NameOf();
  auto answer = Call("DELETE", Info());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"msg":"success"})");
  const auto log = env_.daemon().Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3], "DELETE /config/services/service-" + name);
  EXPECT_EQ(log[4], "DELETE /config/chains/chain-" + name);
  EXPECT_TRUE(env_.daemon().Services().empty());
  EXPECT_TRUE(env_.daemon().Chains().empty());
  EXPECT_TRUE(env_.services().proxyPorts.Created().empty());
  EXPECT_EQ(Call("DELETE", Info()).status, 200) << "the daemon's 404 counts as done";
}

TEST_F(ProxyApi, TheSystemNodeLeadsTheChain) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::string addr;  // of node-0; empty: no system node
    std::string type;
  };
  // An HTTP proxy on a closed loopback port: the daemon is still reached
  // directly, since loopback calls never use the environment's proxy.
  const Case cases[] = {
      {{{"http_proxy", "http://127.0.0.1:1"}, {"all_proxy", "socks5://10.0.0.2:1080"}}, "127.0.0.1:1", "http"},
      {{{"ALL_PROXY", "socks5://10.0.0.2:1080"}}, "10.0.0.2:1080", "socks5"},
      {{{"https_proxy", "10.0.0.3:3129"}}, "10.0.0.3:3129", "http"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv scoped;
    for (const auto& [name, value] : c.env) scoped.Set(name, value);
    CaptureLog();
    auto answer = Call("POST", Info(true, c.addr));
    const auto log = ReadLog();
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find(">>>get system proxy info: {" + std::string(c.addr.empty() ? "false" : "true")),
              std::string::npos)
        << log;
    ASSERT_EQ(answer.status, 200) << c.addr << answer.body;
    auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), c.addr.empty() ? 1u : 2u) << c.addr;
    if (!c.addr.empty()) {
      EXPECT_EQ(nodes[0]["name"], "node-0");
      EXPECT_EQ(nodes[0]["addr"], c.addr);
      EXPECT_EQ(nodes[0]["connector"].dump(), R"({"type":")" + c.type + R"("})");
      EXPECT_EQ(nodes[0]["dialer"]["tls"]["serverName"], c.addr.substr(0, c.addr.find(':')));
    }
    EXPECT_EQ(nodes.back()["name"], "node-1");
    ASSERT_EQ(Call("DELETE", Info(true, c.addr)).status, 200);
  }
}

TEST_F(ProxyApi, ABodyThatIsNotAProxyInfoGetsTheValidationAnswer) {
  for (const char* body : {"not json", R"({"port":8080})", R"({"enableSystemNode":"yes"})"}) {
    for (const char* method : {"POST", "DELETE"}) {
      auto answer = Call(method, body);
      EXPECT_EQ(answer.status, 200) << method << " " << body;
      EXPECT_EQ(answer.body, R"({"status":"请求参数异常"})") << method << " " << body;
    }
  }
  EXPECT_TRUE(env_.daemon().Log().empty());
}

TEST_F(ProxyApi, AHungDaemonIsGivenUpWithinTheCallLimit) {
  env_.daemon().SetFault("/config", {.delay = std::chrono::seconds(30)});
  const proxy::Daemon daemon{.root = proxy::ConfigRoot(env_.settings().proxyDaemonUrl),
                             .limit = std::chrono::milliseconds(200)};
  auto read = proxy::ReadServices(daemon);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Is(utils::ErrorKind::Timeout)) << read.error().message;
}

TEST_F(ProxyApi, AFailedCreationEndsTheStartAndLeavesWhatWasCreated) {
  const proxy::Daemon daemon{.root = proxy::ConfigRoot(env_.settings().proxyDaemonUrl),
                             .limit = std::chrono::milliseconds(200)};
  const proxy::ProxyInfo info{.Ip = "1.2.3.4", .Port = "8080", .Type = "http"};
  // The service does not reach the daemon: no chain is sent.
  env_.daemon().SetFault("/config/services", {.delay = std::chrono::seconds(30), .times = 1});
  auto started = proxy::Start(daemon, std::nullopt, info);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().Is(utils::ErrorKind::Timeout)) << started.error().message;
  EXPECT_EQ(env_.daemon().Log(), std::vector<std::string>{"POST /config/services"});
  // The chain does not: the service stays, and the next start finds it.
  env_.daemon().SetFault("/config/chains", {.delay = std::chrono::seconds(30), .times = 1});
  started = proxy::Start(daemon, std::nullopt, info);
  ASSERT_FALSE(started);
  EXPECT_EQ(env_.daemon().Services().size(), 1u);
  EXPECT_TRUE(env_.daemon().Chains().empty());
}

// Requests with the same values at the same time find one service: the
// second and later ones see the first's.
TEST_F(ProxyApi, TheSameValuesAtOnceGetOnePort) {
  constexpr int kRequests = 8;
  std::vector<std::string> ports(kRequests);
  std::vector<std::thread> posts;
  for (int i = 0; i < kRequests; ++i)
    posts.emplace_back([&, i] {
      const auto answer = Call("POST", Info());
      if (answer.status == 200) ports[i] = json::parse(answer.body)["port"].get<std::string>();
    });
  for (auto& t : posts) t.join();
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(ports[i], ports[0]) << i;
  EXPECT_FALSE(ports[0].empty());
  EXPECT_EQ(env_.daemon().Services().size(), 1u);
  EXPECT_EQ(env_.daemon().Chains().size(), 1u);
}

// What one back end adds to the daemon is bounded: a record of a few
// kilobytes at most, a cap on the services it keeps, and a snapshot beyond
// the read limit fails the read without being held.
TEST_F(ProxyApi, WhatTheEndpointsAddIsBounded) {
  const std::string big = json{{"ip", "1.2.3.4"}, {"port", "8080"}, {"name", std::string(60000, 'n')}}.dump();
  EXPECT_EQ(Call("POST", big).status, 413);
  EXPECT_EQ(Call("DELETE", big).status, 413);

  for (std::size_t i = 0; i < proxy::kMaxServices; ++i)
    env_.daemon().AddService({{"addr", ":1"}, {"name", "service-" + NameOf(false, "held-" + std::to_string(i))}});
  env_.daemon().AddService({{"addr", ":1"}, {"name", "a-service-of-someone-else"}});
  auto full = Call("POST", Info(false, "one more"));
  EXPECT_EQ(full.status, 500);
  EXPECT_EQ(json::parse(full.body)["msg"].get<std::string>().rfind("启动代理失败: ", 0), 0u) << full.body;
  EXPECT_TRUE(env_.daemon().Received().empty()) << "nothing created beyond the cap";
  EXPECT_EQ(Call("POST", Info(false, "held-7")).status, 200) << "an existing one is still found";

  // A snapshot past the read limit.
  env_.daemon().AddService({{"addr", ":1"}, {"name", "padding"}, {"bypass", std::string(9 * 1024 * 1024, 'p')}});
  auto huge = Call("POST", Info(false, "held-7"));
  EXPECT_EQ(huge.status, 500);
  EXPECT_EQ(huge.body, R"({"msg":"代理配置失败，请尝试重启客户端程序"})");
}
