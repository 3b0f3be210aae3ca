#pragma once
// What the four relay channels share: the relay key and endpoint from the
// account server, the relay call, and the batch loop. Each relay client adds
// its own input adjustments and texts.
//
// Locking: `transKeyLock` is held by Refresh for its whole run, including the
// account-server call, so two refreshes never overlap. Operations never take
// it: they copy the current key and endpoint (one Snapshot record) and run
// the relay request without any lock.
#include <memory>
#include <optional>
#include <string>

#include "providers/channel_names.hpp"
#include "providers/snapshot.hpp"
#include "providers/trans_key.hpp"
#include "providers/translator.hpp"
#include "utils/mutex.hpp"

namespace providers::relay {

class RelayClient : public Translator {
 public:
  utils::Result<std::vector<TranslateResult>> BatchTranslate(const BatchRequest& request) override;
  void Refresh() override;
  utils::Result<std::string> Translate(const TextRequest& request) override;
  // A relay translation is one request bound by the request's bounds.
  bool EndsByDeadline() const override { return true; }

  // The key and endpoint in use (tests and the key rule).
  std::optional<providers::TransKey> CurrentKey() const;
  std::string Endpoint() const;

 protected:
  RelayClient(std::string keyChannel, APIKeyStore& store);

  // The client's changes to what it sends.
  virtual void Adjust(std::string& text, std::string& from, std::string& to) const = 0;
  // The failure without a relay key.
  virtual std::string NoKeyError() const = 0;
  // Called with each failed relay call (Google logs them).
  virtual void OnCallFailure(const std::string&, const std::string&, const std::string&, const utils::Error&) const {}
  virtual void OnBatchFailure(const utils::Error&) const {}

 private:
  struct State {
    std::optional<providers::TransKey> transKey;
    std::string endpoint;
  };
  // One relay request: POST the body to `url` and read the answer.
  utils::Result<std::string> Call(const std::string& url, std::string text, std::string from, std::string to,
                                  const CallBounds& bounds) const;

  const std::string keyChannel_;
  APIKeyStore& apiKeyStore_;
  utils::Mutex transKeyLock_;  // serialises refreshes, held across the key store's call
  Snapshot<State> state_;
};

// "baidu-proxy": Baidu behind the relay.
class BDProxyTransClient : public RelayClient {
 public:
  explicit BDProxyTransClient(APIKeyStore& store) : RelayClient(std::string(kBaidu.relay), store) {}

 protected:
  void Adjust(std::string&, std::string&, std::string&) const override {}
  std::string NoKeyError() const override { return "baidu proxy translate error: 当前渠道无有效的key"; }
};

// "deepl-proxy": DeepL behind the relay.
class DeeplProxyTransClient : public RelayClient {
 public:
  explicit DeeplProxyTransClient(APIKeyStore& store) : RelayClient(std::string(kDeepl.relay), store) {}

 protected:
  void Adjust(std::string&, std::string&, std::string&) const override {}
  std::string NoKeyError() const override { return "deepl proxy translate error: 当前渠道无有效的key"; }
};

// "youdao-proxy", "youdao-confirm" and every unknown name: Youdao behind the
// relay; emoji are removed from the text first.
class YdProxyTransClient : public RelayClient {
 public:
  explicit YdProxyTransClient(APIKeyStore& store) : RelayClient(std::string(kYoudao.relay), store) {}

 protected:
  void Adjust(std::string& text, std::string&, std::string&) const override;
  std::string NoKeyError() const override { return "youdao proxy translate error: 当前渠道无有效的key"; }
};

// "google", "google-proxy": Google behind the relay; "auto" is sent empty,
// codes with "zh-TW"/"zh-CN" in lower case; failures are logged.
class GoogleProxyTransClient : public RelayClient {
 public:
  explicit GoogleProxyTransClient(APIKeyStore& store) : RelayClient(std::string(kGoogle.relay), store) {}

 protected:
  void Adjust(std::string& text, std::string& from, std::string& to) const override;
  std::string NoKeyError() const override { return "google translate error: 当前渠道无有效的key"; }
  void OnCallFailure(const std::string& text, const std::string& from, const std::string& to,
                     const utils::Error& error) const override;
  void OnBatchFailure(const utils::Error& error) const override;
};

// The relay's answer {"code": 1, "data": {"text": ...}, "info": ...}: the
// text when code is 1, else the failure "翻译失败, code: %d, err: %s".
utils::Result<std::string> ReadRelayAnswer(const std::string& body);

}  // namespace providers::relay
