#pragma once
// "youdao": Youdao's text, batch and picture translation with a key from the
// account server; texts lose their emoji before they are sent. Codes 108 and
// 202 on a single text refresh the key.
//
// Threads: each Translate runs its (up to three) attempts in one worker
// (RunInWorker) and waits for it, for the caller's deadline or for the
// caller's cancellation, whichever comes first. The worker holds the client
// alive, ends after its last attempt, and stops early (no further request,
// no further pause) once the caller has stopped waiting. `transKeyLock` is held
// by Refresh for its whole run, the key store's call to the account server
// included; requests use the key of the Snapshot they take at their start.
#include <memory>
#include <optional>
#include <stop_token>

#include "providers/snapshot.hpp"
#include "providers/trans_key.hpp"
#include "providers/translator.hpp"
#include "providers/worker.hpp"
#include "utils/mutex.hpp"

namespace providers::youdao {

class TransYouDaoClient : public Translator, public std::enable_shared_from_this<TransYouDaoClient> {
 public:
  // A text translation runs on `workers` (see Translate).
  TransYouDaoClient(APIKeyStore& store, Workers& workers, std::string baseUrl)
      : apiKeyStore_(store), workers_(workers), baseUrl_(std::move(baseUrl)) {}

  utils::Result<std::vector<TranslateResult>> BatchTranslate(const BatchRequest& request) override;
  void Refresh() override;
  utils::Result<std::string> Translate(const TextRequest& request) override;
  // Offered through the channel table (Channel::picture).
  utils::Result<ImageResult> TranslateImage(const PictureRequest& request);

  std::optional<providers::TransKey> CurrentKey() const { return state_.Get()->transKey; }

 private:
  struct State {
    std::optional<providers::TransKey> transKey;
  };
  // The worker's attempts (W1 to W4) and one attempt (D1 to D6).
  utils::Result<std::string> Attempts(const providers::TransKey& key, const std::string& text, const std::string& from,
                                      const std::string& to, std::stop_token stop);
  utils::Result<std::string> Single(const providers::TransKey& key, const std::string& text, const std::string& from,
                                    const std::string& to, std::stop_token stop);

  std::optional<providers::TransKey> TransKey() const { return state_.Get()->transKey; }

  APIKeyStore& apiKeyStore_;
  Workers& workers_;
  const std::string baseUrl_;  // the paths follow it
  utils::Mutex transKeyLock_;  // serialises refreshes, held across the key store's call
  Snapshot<State> state_;
};

}  // namespace providers::youdao
