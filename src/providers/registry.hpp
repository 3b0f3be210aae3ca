#pragma once
// The channel registry: one client per client type, created on first use
// behind its once-guard (the first key fetch runs inside the guard, so
// concurrent first callers wait for it), never destroyed while the registry
// lives.
#include <memory>
#include <mutex>
#include <string>

#include "providers/endpoints.hpp"
#include "providers/translator.hpp"
#include "providers/worker.hpp"

namespace providers {

namespace baidu {
class transBaiduClient;
}
namespace youdao {
class transYouDaoClient;
}
namespace deepl {
class transDeeplClient;
}
namespace openai {
class transGPTClient;
}
namespace bytedance {
class transByteDanceClient;
}
namespace relay {
class BDProxyTransClient;
class DeeplProxyTransClient;
class YdProxyTransClient;
class GoogleProxyTransClient;
}  // namespace relay

class Registry {
 public:
  // Every client is built with `keys` and its provider's address from
  // `endpoints`; those that run work on threads of their own use `workers`.
  // Both must outlive the registry.
  Registry(APIKeyStore& keys, Workers& workers, Endpoints endpoints);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The client of a channel name (exact, case-sensitive): "baidu", "youdao",
  // "deepl", "deepl-confirm" and "byteDance" the direct clients; "chatgpt" the GPT
  // client; "baidu-proxy", "deepl-proxy", "google" and "google-proxy" their
  // relay clients; every other name, also "youdao-proxy" and
  // "youdao-confirm", the Youdao relay.
  Translator& NewTranslators(const std::string& channel);

 private:
  APIKeyStore& keys_;
  Workers& workers_;
  const Endpoints endpoints_;
  std::once_flag baiduOnce, ydOnce, deeplOnce, ydProxyOnce, bdProxyOnce, deeplProxyOnce, otherOnce, gptOnce, bdOnce;
  std::shared_ptr<baidu::transBaiduClient> baiduClient;
  std::shared_ptr<youdao::transYouDaoClient> ydClient;
  std::shared_ptr<deepl::transDeeplClient> deeplClient;
  std::shared_ptr<relay::YdProxyTransClient> ydProxyTransClient;
  std::shared_ptr<relay::BDProxyTransClient> bdProxyTransClient;
  std::shared_ptr<relay::DeeplProxyTransClient> deeplProxyTransClient;
  std::shared_ptr<relay::GoogleProxyTransClient> otherTransClient;
  std::shared_ptr<openai::transGPTClient> gptClient;
  std::shared_ptr<bytedance::transByteDanceClient> byteClient;
};

}  // namespace providers
