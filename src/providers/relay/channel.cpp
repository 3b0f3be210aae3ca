#include "providers/relay/channel.hpp"

#include "providers/channel_names.hpp"
#include "providers/relay/relay_client.hpp"

namespace providers::relay {
namespace {

template <class C>
std::shared_ptr<Translator> Make(const ClientParts& parts) {
  return std::make_shared<C>(parts.keys);
}

}  // namespace

Channel BaiduRow() { return {.names = {kBaidu.relay}, .make = Make<BDProxyTransClient>}; }
Channel DeeplRow() { return {.names = {kDeepl.relay}, .make = Make<DeeplProxyTransClient>}; }
Channel GoogleRow() { return {.names = {kGoogle.wire, kGoogle.relay}, .make = Make<GoogleProxyTransClient>}; }
// Also the Youdao relay and confirm names.
Channel YoudaoRow() { return {.names = {}, .make = Make<YdProxyTransClient>}; }

}  // namespace providers::relay
