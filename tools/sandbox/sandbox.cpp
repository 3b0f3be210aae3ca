#include "sandbox.hpp"

namespace sandbox {

utils::Result<std::unique_ptr<Sandbox>> Sandbox::Start(const SandboxOptions& options) {
  std::unique_ptr<Sandbox> box(new Sandbox(options));
  http::RouteTable table;
  box->accounts_.Register(table, "/api/v1");
  box->relay_.Register(table, "/relay");
  box->providers_.Register(table, "");
  box->openai_.Register(table, "/openai/v1");
  box->daemon_.Register(table, "/daemon");
  box->byteDance_.Register(table, "/bytedance");
  box->router_.Publish(std::move(table));
  auto listening = http::Server::Listen("127.0.0.1", options.port, box->router_);
  if (!listening) return listening.error();
  box->server_ = std::move(listening.value());
  if (options.tls) {
    auto front = TlsFront::Start({.identity = options.tls->identity, .targetPort = box->Port()});
    if (!front) return front.error();
    box->tls_ = std::move(front.value());
    box->tlsHost_ = options.tls->host;
  }
  const std::string relayUrl = box->BaseUrl() + "/relay/";
  for (const char* provider : {"baidu", "deepl", "youdao", "google"}) {
    const std::string channel = std::string(provider) + "-proxy";
    box->accounts_.AddKey({.channel = channel,
                           .appKey = RelayToken(channel),
                           .comment = R"({"url":")" + relayUrl + provider + R"(","model":"","errMsg":""})"});
  }
  box->accounts_.AddKey({.channel = "baidu", .appId = "20150630000001", .appKey = "12345678"});
  box->accounts_.AddKey({.channel = "youdao", .appId = "sandbox-youdao-app", .appKey = "sandbox-youdao-secret"});
  box->accounts_.AddKey({.channel = "deepl", .appKey = "sandbox-deepl-key:fx", .comment = "free"});
  box->accounts_.AddKey({.channel = "byteDance", .appId = kByteDanceAccessKey, .appKey = "sandbox-bytedance-secret"});
  const std::string gptComment = R"({"url":")" + box->OpenAIUrl() + R"(","model":"","errMsg":""})";
  box->accounts_.AddKey({.channel = "chatgpt-local", .appKey = kGptKey, .comment = gptComment});
  box->accounts_.AddKey({.channel = "chatgpt-local-reply", .appKey = kGptReplyKey, .comment = gptComment});
  box->serving_ = std::thread([srv = box->server_.get()] { (void)srv->Serve(); });
  return box;
}

Sandbox::~Sandbox() {
  tls_.reset();
  accounts_.Stop();
  relay_.Stop();
  providers_.Stop();
  openai_.Stop();
  daemon_.Stop();
  byteDance_.Stop();
  if (!server_) return;  // Start failed before listening
  server_->Shutdown();
  serving_.join();
}

std::string Sandbox::AccountUrl() const { return BaseUrl() + "/api/v1"; }

std::string Sandbox::BaseUrl() const {
  return tls_ ? "https://" + tlsHost_ + ":" + std::to_string(tls_->Port())
              : "http://127.0.0.1:" + std::to_string(Port());
}

}  // namespace sandbox
