#include "translator/trans_clients.hpp"

#include "global/global.hpp"
#include "translator/relay_client.hpp"

namespace translator {
namespace {

// Creates the client once, with its first key fetch inside the guard.
template <class C>
C& Once(std::once_flag& once, std::unique_ptr<C>& client) {
  std::call_once(once, [&] {
    auto created = std::make_unique<C>(defaultAPIKeyStore());
    created->Refresh();
    client = std::move(created);
  });
  return *client;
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
Translator& newGoogleProxyTransClient() {
  auto& r = global::Clients();
  return Once(r.otherOnce, r.otherTransClient);
}

}  // namespace

Registry::Registry() = default;
Registry::~Registry() = default;

Translator& NewTranslators(const std::string& channel) {
  if (channel == "baidu-proxy") return newBDProxyTransClient();
  if (channel == "deepl-proxy") return newDeeplProxyTransClient();
  if (channel == "google" || channel == "google-proxy") return newGoogleProxyTransClient();
  return newYdProxyTransClient();
}

}  // namespace translator
