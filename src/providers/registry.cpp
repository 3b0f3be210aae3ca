#include "providers/registry.hpp"

#include "providers/baidu/baidu_client.hpp"
#include "providers/bytedance/bytedance_client.hpp"
#include "providers/deepl/deepl_client.hpp"
#include "providers/openai/gpt_client.hpp"
#include "providers/relay/relay_client.hpp"
#include "providers/youdao/youdao_client.hpp"

namespace providers {
namespace {

// Creates the client once with `make`, and fetches its first key inside the
// guard.
template <class C, class Make>
C& Once(std::once_flag& once, std::shared_ptr<C>& client, Make make) {
  std::call_once(once, [&] {
    std::shared_ptr<C> created = make();
    created->Refresh();
    client = std::move(created);
  });
  return *client;
}

}  // namespace

Registry::Registry(APIKeyStore& keys, Workers& workers, Endpoints endpoints)
    : keys_(keys), workers_(workers), endpoints_(std::move(endpoints)) {}
Registry::~Registry() = default;

Translator& Registry::NewTranslators(const std::string& channel) {
  if (channel == "baidu")
    return Once(baiduOnce, baiduClient,
                [&] { return std::make_shared<baidu::transBaiduClient>(keys_, endpoints_.baidu); });
  if (channel == "youdao")
    return Once(ydOnce, ydClient,
                [&] { return std::make_shared<youdao::transYouDaoClient>(keys_, workers_, endpoints_.youdao); });
  if (channel == "deepl" || channel == "deepl-confirm")
    return Once(deeplOnce, deeplClient, [&] { return std::make_shared<deepl::transDeeplClient>(keys_, endpoints_); });
  if (channel == "byteDance")
    return Once(bdOnce, byteClient, [&] {
      auto created = std::make_shared<bytedance::transByteDanceClient>(keys_, endpoints_.volc);
      created->initTransKey();
      return created;
    });
  if (channel == "chatgpt")
    return Once(gptOnce, gptClient, [&] { return std::make_shared<openai::transGPTClient>(keys_, endpoints_.openai); });
  if (channel == "baidu-proxy")
    return Once(bdProxyOnce, bdProxyTransClient, [&] { return std::make_shared<relay::BDProxyTransClient>(keys_); });
  if (channel == "deepl-proxy")
    return Once(deeplProxyOnce, deeplProxyTransClient,
                [&] { return std::make_shared<relay::DeeplProxyTransClient>(keys_); });
  if (channel == "google" || channel == "google-proxy")
    return Once(otherOnce, otherTransClient, [&] { return std::make_shared<relay::GoogleProxyTransClient>(keys_); });
  return Once(ydProxyOnce, ydProxyTransClient, [&] { return std::make_shared<relay::YdProxyTransClient>(keys_); });
}

}  // namespace providers
