#pragma once
// The local peers on one loopback HTTP server: the account server below
// "/api/v1", the relay below "/relay" and the providers (Baidu, Youdao,
// DeepL, ByteDance below "/bytedance") beside them. The account server starts with one key per relay
// channel pointing at this relay and one key each for "baidu", "youdao",
// "deepl" (free plan) and "byteDance" that the providers accept, and one key each for the
// GPT pools "chatgpt-local" and "chatgpt-local-reply" pointing at the
// OpenAI-compatible stand-in below "/openai/v1"; the proxy daemon stand-in
// is below "/daemon". With TLS the same peers are also served over TLS, on a
// second port (a TlsFront), and every address the sandbox names or hands out
// is then that one, "https://<host>:<port>". Used in-process by tests
// and by the lintavo_sandbox program.
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "account_server.hpp"
#include "bytedance_server.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "openai_server.hpp"
#include "providers.hpp"
#include "proxy_daemon.hpp"
#include "relay_server.hpp"
#include "tls_front.hpp"
#include "utils/result.hpp"

namespace sandbox {

struct SandboxTls {
  TlsIdentity identity;            // its certificate names `host`
  std::string host = "localhost";  // a name for 127.0.0.1
};

struct SandboxOptions {
  std::string signingKey;         // signs and checks the user tokens
  std::string keyCipherKey;       // encrypts the provider keys it hands out
  int port = 0;                   // 0: a free port
  std::optional<SandboxTls> tls;  // none: plain HTTP only
};

class Sandbox {
 public:
  static utils::Result<std::unique_ptr<Sandbox>> Start(const SandboxOptions& options);
  // Ends delayed requests, stops the server and joins its thread.
  ~Sandbox();

  int Port() const { return server_->Port(); }  // the plain HTTP port
  // The TLS port's front (its handshakes), when the sandbox has one.
  TlsFront* Tls() { return tls_.get(); }
  // "<base>/api/v1": the base URL the back end calls.
  std::string AccountUrl() const;
  AccountServer& Accounts() { return accounts_; }
  RelayServer& Relay() { return relay_; }
  ProviderServer& Providers() { return providers_; }
  OpenAIServer& OpenAI() { return openai_; }
  ProxyDaemon& Daemon() { return daemon_; }
  ByteDanceServer& ByteDance() { return byteDance_; }
  // "http://127.0.0.1:<port>", or "https://<host>:<TLS port>": the
  // providers sit below /baidu, /youdao and /deepl-free, /deepl-pro,
  // /deepl-upro of it.
  std::string BaseUrl() const;
  // The ByteDance stand-in's address (LNV_VOLC_URL, the byteDance channel's).
  std::string ByteDanceUrl() const { return BaseUrl() + "/bytedance"; }
  // The "byteDance" key the account server starts with.
  static constexpr const char* kByteDanceAccessKey = "AKLTsandbox-bytedance";
  // The OpenAI-compatible stand-in's base URL (".../openai/v1").
  std::string OpenAIUrl() const { return BaseUrl() + "/openai/v1"; }
  // The proxy daemon stand-in's address (its configuration root is below it).
  std::string ProxyDaemonUrl() const { return BaseUrl() + "/daemon"; }
  // The keys the GPT pools start with.
  static constexpr const char* kGptKey = "sk-sandbox-chatgpt-local-0001";
  static constexpr const char* kGptReplyKey = "sk-sandbox-chatgpt-reply-0001";
  // The relay token handed out for a relay key channel ("youdao-proxy").
  static std::string RelayToken(const std::string& keyChannel) { return "relay-token-" + keyChannel; }

 private:
  explicit Sandbox(const SandboxOptions& options)
      : accounts_(options.signingKey, options.keyCipherKey),
        relay_(accounts_),
        providers_(accounts_),
        openai_(accounts_),
        byteDance_(accounts_) {}

  AccountServer accounts_;
  RelayServer relay_;
  ProviderServer providers_;
  OpenAIServer openai_;
  ProxyDaemon daemon_;
  ByteDanceServer byteDance_;
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  std::thread serving_;  // runs Serve until the destructor's Shutdown
  std::unique_ptr<TlsFront> tls_;
  std::string tlsHost_;
};

}  // namespace sandbox
