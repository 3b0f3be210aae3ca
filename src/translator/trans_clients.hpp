#pragma once
// The channel registry: one process-wide client per client type, created on
// first use behind its once-guard (the first key fetch runs inside the
// guard, so concurrent first callers wait for it), never destroyed while the
// process runs. The registry itself lives in global state so that tests can
// start from a fresh one (global::Reset waits for running workers first).
#include <memory>
#include <mutex>
#include <string>

#include "translator/translator.hpp"

namespace translator {

class transBaiduClient;
class transYouDaoClient;
class transDeeplClient;
class BDProxyTransClient;
class DeeplProxyTransClient;
class YdProxyTransClient;
class GoogleProxyTransClient;
class transGPTClient;

struct Registry {
  Registry();
  ~Registry();
  std::once_flag baiduOnce, ydOnce, deeplOnce, ydProxyOnce, bdProxyOnce, deeplProxyOnce, otherOnce, gptOnce;
  std::shared_ptr<transBaiduClient> baiduClient;
  std::shared_ptr<transYouDaoClient> ydClient;
  std::shared_ptr<transDeeplClient> deeplClient;
  std::shared_ptr<YdProxyTransClient> ydProxyTransClient;
  std::shared_ptr<BDProxyTransClient> bdProxyTransClient;
  std::shared_ptr<DeeplProxyTransClient> deeplProxyTransClient;
  std::shared_ptr<GoogleProxyTransClient> otherTransClient;
  std::shared_ptr<transGPTClient> gptClient;
};

// The client of a channel name (exact, case-sensitive): "baidu", "youdao",
// "deepl" and "deepl-confirm" the direct clients; "chatgpt" the GPT
// client; "baidu-proxy",
// "deepl-proxy", "google" and "google-proxy" their relay clients; every
// other name, also "youdao-proxy" and "youdao-confirm", the Youdao relay.
Translator& NewTranslators(const std::string& channel);

}  // namespace translator
