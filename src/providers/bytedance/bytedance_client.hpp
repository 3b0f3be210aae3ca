#pragma once
// "byteDance": Volcengine machine translation with a key from the account
// server under the same name (AppId the access key id, AppKey the secret).
// Single texts and batches go out as one signed TranslateText call each,
// limited to 5 s whatever the caller's deadline, never repeated. The error
// code 100009 makes the client take the key store's current first key.
//
// Locking: `transKeyLock` is held while a key is taken from the key store (a
// call to the account server) and published; `stateLock_` while a new key
// and client pair is built and published (taken inside `transKeyLock`, never
// the other way round, as its declaration tells the analysis). The
// pair is one Snapshot: a request signs with the client of the key it read,
// and neither lock is held across a request.
#include <chrono>
#include <optional>

#include "providers/bytedance/translate_api.hpp"
#include "providers/snapshot.hpp"
#include "providers/trans_key.hpp"
#include "providers/translator.hpp"
#include "utils/mutex.hpp"

namespace providers::bytedance {

class TransByteDanceClient : public Translator {
 public:
  TransByteDanceClient(APIKeyStore& store, std::string endpoint,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5))
      : apiKeyStore_(store), endpoint_(std::move(endpoint)), timeout_(timeout) {}

  // Takes the key store's first key of its pool; without one the current key
  // stays.
  void InitTransKey();

  utils::Result<std::vector<TranslateResult>> BatchTranslate(const BatchRequest& request) override;
  // Rebuilds the client from the current key; nothing without a key.
  void Refresh() override;
  utils::Result<std::string> Translate(const TextRequest& request) override;

  std::optional<providers::TransKey> CurrentKey() const { return state_.Get()->transKey; }

 private:
  struct State {
    std::optional<ApiClient> client;
    std::optional<providers::TransKey> transKey;
  };
  // Publishes `key` (or the current key) with a client built from it.
  void Publish(const std::optional<providers::TransKey>& key);
  // One call for `texts`: the parsed answer, or the failure to return.
  utils::Result<TranslationResp> Call(const std::vector<std::string>& texts, const std::string& from,
                                      const std::string& to, const CallBounds& bounds, const std::string& shown,
                                      bool echo);

  APIKeyStore& apiKeyStore_;
  const std::string endpoint_;
  const std::chrono::milliseconds timeout_;
  utils::Mutex transKeyLock_;  // held across the key store's call
  utils::Mutex stateLock_ LNV_ACQUIRED_AFTER(transKeyLock_);
  Snapshot<State> state_;
};

}  // namespace providers::bytedance
