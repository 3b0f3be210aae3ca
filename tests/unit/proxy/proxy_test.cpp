/*
 * Checks the text that goes to and comes from the proxy process, and the reading of the system's
 * proxy settings. Names and documents are compared as exact strings, so member order, omitted
 * members and escapes all count. Settings are compared through Pairs, which shows host:port for
 * http, https and socks in that order, divided by bars; an unset pair is a bare colon.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/system_proxy.hpp"
#include "proxy/documents.hpp"
#include "proxy/proxy.hpp"
#include "support/proxy_server_cases.hpp"

using platform::SystemProxyConfig;

namespace {

using testsupport::Pairs;

// Builds a node on port 8080 whose auth is present even when user and password are empty. Auth
// takes the password first, the reverse of this function's own parameters; as both are strings, a
// swap would still compile.
proxy::Node Upstream(const std::string& ip, const std::string& type, const std::string& user,
                     const std::string& password) {
  return {.addr = ip + ":8080",
          .connector = proxy::Connector{.auth = proxy::Auth{password, user}, .type = type},
          .dialer = proxy::Dialer{.tls = proxy::TLS{ip}, .type = "tcp"},
          .name = "node-1"};
}

}  // namespace

TEST(ProxyName, IsTheMd5OfTheSixValues) {
  proxy::ProxyInfo info{.Ip = "1.2.3.4", .Port = "8080", .Type = "socks5"};
  EXPECT_EQ(proxy::ProxyName(info), "bc28232241c6e03e0454340327346d9d");  // md5 of socks5:1.2.3.4:8080:::false
  // Only the last hashed value changes, from false to true. The user and password are unset, which
  // is why the hashed text has three colons in a row before it.
  info.EnableSystemNode = true;
  EXPECT_NE(proxy::ProxyName(info), "bc28232241c6e03e0454340327346d9d") << "the flag is part of the name";
}

TEST(ProxyDocuments, AreWrittenInOrderWithEmptyMembersLeftOut) {
  // Members come out in the order addr, handler, listener, name, whatever is set.
  EXPECT_EQ(proxy::Marshal(proxy::Service{.addr = "127.0.0.1:40001",
                                          .handler = {.chain = "chain-n", .type = "http"},
                                          .listener = {.type = "tcp"},
                                          .name = "service-n"}),
            R"({"addr":"127.0.0.1:40001","handler":{"chain":"chain-n","type":"http"},"listener":{"type":"tcp"},)"
            R"("name":"service-n"})");
  EXPECT_EQ(proxy::Marshal(proxy::Service{}), R"({"handler":{},"listener":{}})") << "handler and listener always";

  // This connector has no auth at all, so its "auth" key is absent, unlike that of a node from
  // Upstream with empty credentials.
  const proxy::Node system{.addr = "10.0.0.1:3128",
                           .connector = proxy::Connector{.type = "http"},
                           .dialer = proxy::Dialer{.tls = proxy::TLS{"10.0.0.1"}, .type = "tcp"},
                           .name = "node-0"};
  struct Case {
    const char* name;
    proxy::Chain chain;
    std::string want;
  };
  const Case cases[] = {
      {"system node first",
       {.hops = {{"hop-0", {system}}, {"hop-1", {Upstream("1.2.3.4", "socks5", "amy", "p")}}}, .name = "chain-n"},
       R"({"hops":[{"name":"hop-0","nodes":[{"addr":"10.0.0.1:3128","connector":{"type":"http"},)"
       R"("dialer":{"tls":{"serverName":"10.0.0.1"},"type":"tcp"},"name":"node-0"}]},)"
       R"({"name":"hop-1","nodes":[{"addr":"1.2.3.4:8080","connector":{"auth":{"password":"p","username":"amy"},)"
       R"("type":"socks5"},"dialer":{"tls":{"serverName":"1.2.3.4"},"type":"tcp"},"name":"node-1"}]}],)"
       R"("name":"chain-n"})"},
      {"empty auth is written, empty type is not, empty host gives an empty TLS",
       {.hops = {{"hop-0", {Upstream("", "", "", "")}}}, .name = "chain-n"},
       R"({"hops":[{"name":"hop-0","nodes":[{"addr":":8080","connector":{"auth":{"password":"","username":""}},)"
       R"("dialer":{"tls":{},"type":"tcp"},"name":"node-1"}]}],"name":"chain-n"})"},
      {"credentials with JSON's special characters",
       {.hops = {{"hop-0", {Upstream("h", "http", "a:b%\"c", "<p&q>\\")}}}},
       R"({"hops":[{"name":"hop-0","nodes":[{"addr":"h:8080","connector":{"auth":{"password":"\u003cp\u0026q\u003e\\",)"
       R"("username":"a:b%\"c"},"type":"http"},"dialer":{"tls":{"serverName":"h"},"type":"tcp"},"name":"node-1"}]}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::Marshal(c.chain), c.want) << c.name;
}

TEST(ProxyDocuments, SnapshotServicesAndBadSnapshots) {
  // The second service spells its key "Name" and is still read: keys match without regard to case,
  // and a service may lack its other members.
  auto services = proxy::ParseSnapshot(
      R"({"services":[{"name":"service-a","addr":":40001","handler":{"type":"http"}},{"Name":"b"}],"chains":[]})");
  ASSERT_TRUE(services) << services.error().message;
  ASSERT_EQ(services->size(), 2u);
  EXPECT_EQ((*services)[0].addr, ":40001");
  EXPECT_EQ((*services)[1].name, "b");
  EXPECT_TRUE(proxy::ParseSnapshot(R"({"chains":[]})")) << "no services";
  // A member that is present must have the right type, down to the fields of each service. The
  // last text has valid services and fails on its chains alone.
  for (const char* bad :
       {"", "not json", "[]", R"({"services":{}})", R"({"services":[1]})", R"({"services":[{"name":7}]})",
        R"({"services":[{"addr":["x"]}]})", R"({"services":[],"chains":"x"})"}) {
    auto parsed = proxy::ParseSnapshot(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_TRUE(parsed.error().Is(utils::ErrorKind::BadReply)) << bad;
  }
}

TEST(ParseProxyServer, FillsThePairsOfEachScheme) {
  for (const auto& [value, want] : testsupport::kProxyServerCases) {
    // A fresh config for each value, since ParseProxyServer fills the one it is given.
    SystemProxyConfig c;
    platform::ParseProxyServer(value, c);
    EXPECT_EQ(Pairs(c), want) << value;
  }
}

TEST(EnvironmentProxy, ReadsTheProxyVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string pairs;
    bool enabled;
    std::vector<std::string> bypass;
  };
  // The scheme, credentials and path are stripped from a value, and the lower-case variable wins
  // over the upper-case one. all_proxy fills the socks pair only for a socks scheme, in either
  // case of letters; with http the pairs stay empty, yet enabled is true. no_proxy is split at
  // each comma, so ",," yields an empty entry.
  const Case cases[] = {
      {{}, ":|:|:", false, {}},
      {{{"http_proxy", "http://user:pa:ss@10.0.0.1:3128/path"}}, "10.0.0.1:3128|:|:", true, {}},
      {{{"HTTP_PROXY", "10.0.0.9:80"}, {"HTTPS_PROXY", "https://10.0.0.2:443"}},
       "10.0.0.9:80|10.0.0.2:443|:",
       true,
       {}},
      {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, "lower:1|:|:", true, {}},
      {{{"all_proxy", "socks5h://10.0.0.3:1080"}}, ":|:|10.0.0.3:1080", true, {}},
      {{{"ALL_PROXY", "SOCKS4a://10.0.0.3:1080"}}, ":|:|10.0.0.3:1080", true, {}},
      {{{"all_proxy", "http://10.0.0.3:8080"}}, ":|:|:", true, {}},
      {{{"https_proxy", "10.0.0.2:443"}, {"no_proxy", "localhost,.corp,,10.0.0.0/8"}},
       ":|10.0.0.2:443|:",
       true,
       {"localhost", ".corp", "", "10.0.0.0/8"}},
  };
  for (const auto& c : cases) {
    // The lookup is passed in, so the process's real environment plays no part; an unset variable
    // reads as an empty string.
    auto read = platform::GetEnvironmentProxy([&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(Pairs(read), c.pairs) << c.pairs;
    EXPECT_EQ(read.enabled, c.enabled) << c.pairs;
    EXPECT_EQ(read.bypassList, c.bypass) << c.pairs;
    EXPECT_TRUE(read.autoConfigUrl.empty());
  }
  // Unset fields are still written: with one space between fields, the six spaces after the port
  // stand around five empty ones.
  SystemProxyConfig c{.enabled = true, .httpProxy = "h", .httpPort = "1", .bypassList = {"a", "b"}};
  EXPECT_EQ(platform::Describe(c), "{true h 1      [a b]}");
}
