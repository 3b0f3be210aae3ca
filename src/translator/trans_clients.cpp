/*
 * Turns a channel name into a long-lived translator client that callers share. NewTranslators
 * picks a getter, the getter hands its own flag and pointer from global::Clients() to Once, and
 * Once builds the client over the default key store and runs a first key fetch on the first call.
 * Later calls return the same object, so channel names that map to one getter share one client.
 */
#include "translator/trans_clients.hpp"

#include "global/global.hpp"
#include "translator/baidu_client.hpp"
#include "translator/chatgpt.hpp"
#include "translator/deepl_client.hpp"
#include "translator/relay_client.hpp"
#include "translator/youdao_client.hpp"

namespace translator {
namespace {

// Creates the client once, with its first key fetch inside the guard.
template <class C, class First>
C& Once(std::once_flag& once, std::shared_ptr<C>& client, First first) {
  // If construction or the first fetch throws, call_once leaves the flag unset and the next caller
  // tries again. `client` is assigned last, which keeps a half-prepared client out of the
  // registry.
  std::call_once(once, [&] {
    auto created = std::make_shared<C>(defaultAPIKeyStore());
    first(*created);
    client = std::move(created);
  });
  return *client;
}

template <class C>
C& Once(std::once_flag& once, std::shared_ptr<C>& client) {
  return Once(once, client, [](C& c) { c.Refresh(); });
}

Translator& newBaiduClient() {
  // The flag and the pointer must belong together: with another client's flag already spent, this
  // pointer could still be null when Once dereferences it.
  auto& r = global::Clients();
  return Once(r.baiduOnce, r.baiduClient);
}
Translator& newYouDaoClient() {
  auto& r = global::Clients();
  return Once(r.ydOnce, r.ydClient);
}
Translator& newDeeplClient() {
  auto& r = global::Clients();
  return Once(r.deeplOnce, r.deeplClient, [](transDeeplClient& c) { c.Refresh(); });  // fetches the first key
}
Translator& newBDProxyTransClient() {
  auto& r = global::Clients();
  return Once(r.bdProxyOnce, r.bdProxyTransClient);
}
Translator& newDeeplProxyTransClient() {
  auto& r = global::Clients();
  return Once(r.deeplProxyOnce, r.deeplProxyTransClient);
}
Translator& newYdProxyTransClient() {
  auto& r = global::Clients();
  return Once(r.ydProxyOnce, r.ydProxyTransClient);
}
Translator& newGPTClient() {
  auto& r = global::Clients();
  return Once(r.gptOnce, r.gptClient);
}
Translator& newGoogleProxyTransClient() {
  auto& r = global::Clients();
  return Once(r.otherOnce, r.otherTransClient);
}

}  // namespace

Registry::Registry() = default;
Registry::~Registry() = default;

Translator& NewTranslators(const std::string& channel) {
  if (channel == "baidu") return newBaiduClient();
  if (channel == "youdao") return newYouDaoClient();
  if (channel == "deepl" || channel == "deepl-confirm") return newDeeplClient();
  if (channel == "chatgpt") return newGPTClient();
  if (channel == "baidu-proxy") return newBDProxyTransClient();
  if (channel == "deepl-proxy") return newDeeplProxyTransClient();
  if (channel == "google" || channel == "google-proxy") return newGoogleProxyTransClient();
  return newYdProxyTransClient();
}

}  // namespace translator
