#pragma once
// "baidu": Baidu's text, batch and picture translation with a key from the
// account server. Codes 52003 and 54001 (authorisation) refresh the key.
// `transKeyLock` is held by Refresh for its whole run, the key store's call
// to the account server included; operations use the key and signer of the
// Snapshot they take at their start.
#include <optional>

#include "providers/baidu/baidu_translate.hpp"
#include "providers/snapshot.hpp"
#include "providers/trans_key.hpp"
#include "providers/translator.hpp"
#include "utils/mutex.hpp"

namespace providers::baidu {

class TransBaiduClient : public Translator {
 public:
  TransBaiduClient(APIKeyStore& store, std::string baseUrl) : apiKeyStore_(store), baseUrl_(std::move(baseUrl)) {}

  utils::Result<std::vector<TranslateResult>> BatchTranslate(const BatchRequest& request) override;
  void Refresh() override;
  utils::Result<std::string> Translate(const TextRequest& request) override;
  // Offered through the channel table (Channel::picture).
  utils::Result<providers::ImageResult> TranslateImage(const PictureRequest& request);

  std::optional<providers::TransKey> CurrentKey() const { return state_.Get()->transKey; }

 private:
  struct State {
    std::optional<providers::baidu::BaiduInfo> client;
    std::optional<providers::TransKey> transKey;
  };

  APIKeyStore& apiKeyStore_;
  const std::string baseUrl_;  // the paths follow it
  utils::Mutex transKeyLock_;  // serialises refreshes, held across the key store's call
  Snapshot<State> state_;
};

}  // namespace providers::baidu
