#pragma once
// The channel registry: one process-wide client per client type, created on
// first use behind its once-guard (the first key fetch runs inside the
// guard, so concurrent first callers wait for it), never destroyed while the
// process runs. The registry itself lives in global state so that tests can
// start from a fresh one.
#include <memory>
#include <mutex>
#include <string>

#include "translator/translator.hpp"

namespace translator {

class BDProxyTransClient;
class DeeplProxyTransClient;
class YdProxyTransClient;
class GoogleProxyTransClient;

struct Registry {
  Registry();
  ~Registry();
  std::once_flag ydProxyOnce, bdProxyOnce, deeplProxyOnce, otherOnce;
  std::unique_ptr<YdProxyTransClient> ydProxyTransClient;
  std::unique_ptr<BDProxyTransClient> bdProxyTransClient;
  std::unique_ptr<DeeplProxyTransClient> deeplProxyTransClient;
  std::unique_ptr<GoogleProxyTransClient> otherTransClient;
};

// The client of a channel name (exact, case-sensitive): "baidu-proxy",
// "deepl-proxy", "google" and "google-proxy" their relay clients; every other
// name, also "youdao-proxy" and "youdao-confirm", the Youdao relay. The
// direct provider channels join this table as they are built.
Translator& NewTranslators(const std::string& channel);

}  // namespace translator
