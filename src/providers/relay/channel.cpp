#include "providers/relay/channel.hpp"

#include "providers/relay/relay_client.hpp"

namespace providers::relay {
namespace {

template <class C>
std::shared_ptr<Translator> Make(const ClientParts& parts) {
  return std::make_shared<C>(parts.keys);
}

}  // namespace

Channel BaiduRow() { return {.names = {"baidu-proxy"}, .make = Make<BDProxyTransClient>}; }
Channel DeeplRow() { return {.names = {"deepl-proxy"}, .make = Make<DeeplProxyTransClient>}; }
Channel GoogleRow() { return {.names = {"google", "google-proxy"}, .make = Make<GoogleProxyTransClient>}; }
// Also "youdao-proxy" and "youdao-confirm".
Channel YoudaoRow() { return {.names = {}, .make = Make<YdProxyTransClient>}; }

}  // namespace providers::relay
