#pragma once
// "deepl" and "deepl-confirm": DeepL's v2 text translation with a key from
// the account server (its Comment names the plan). Texts are cut at "。" and
// the translated pieces joined back; a 403 or 456 reports the key (status 2),
// takes the next one and rebuilds the DeepL client.
//
// Without a key (none came at creation, or none since) the client asks the
// key store again on Refresh and on each request that finds no DeepL client
// (once per request, a batch included), so the channel works as soon as the
// account server hands out a key.
//
// Locking: `clientLock` serialises rebuilding the DeepL client, `keyLock`
// replacing the current key. A refresh that finds no key fetches one from the
// account server while it holds `clientLock` (bounded by that call's time
// limit); refreshes waiting for the lock meanwhile take its outcome and do not
// fetch again. `keyLock` is then taken inside `clientLock`: always in that
// order, never the other way round (declared on `keyLock`, so the analysis
// refuses the other). Neither is held across a DeepL request.
// Operations use the client of the Snapshot they take at their start.
#include <atomic>
#include <cstdint>
#include <optional>

#include "providers/deepl/deepl.hpp"
#include "providers/snapshot.hpp"
#include "providers/trans_key.hpp"
#include "providers/translator.hpp"
#include "utils/mutex.hpp"

namespace providers::deepl {

class TransDeeplClient : public Translator {
 public:
  TransDeeplClient(APIKeyStore& store, Endpoints endpoints) : apiKeyStore_(store), endpoints_(std::move(endpoints)) {}

  // Creation's own first fetch: the first "deepl" key becomes current.
  void FetchKey();

  utils::Result<std::vector<TranslateResult>> BatchTranslate(const BatchRequest& request) override;
  // Rebuilds the DeepL client from the current key, read under clientLock;
  // without a key it first fetches one.
  void Refresh() override;
  utils::Result<std::string> Translate(const TextRequest& request) override;

  std::optional<providers::TransKey> CurrentKey() const { return key_.Get()->value; }

 private:
  template <class T>
  struct Held {
    std::optional<T> value;
  };
  // Reports the rejected key, takes the next one, rebuilds the client.
  void ReloadKeyAndRefreshClients(const std::string& rejectedKey);
  // The current DeepL client; without one, a refresh first.
  std::optional<providers::deepl::Client> CurrentClient();
  // Refresh; with `onlyWithoutClient`, nothing when a client was built
  // while it waited for the lock.
  void Refresh(bool onlyWithoutClient);
  // One text with that client.
  utils::Result<std::string> Translate(const providers::deepl::Client& client, const CallBounds& bounds,
                                       const std::string& text, const std::string& from, const std::string& to);

  APIKeyStore& apiKeyStore_;
  const Endpoints endpoints_;              // the plans' addresses
  utils::Mutex clientLock_;                // held across the account server's key call
  std::atomic<std::uint64_t> fetches_{0};  // key fetches by refreshes, counted under clientLock
  Snapshot<Held<providers::deepl::Client>> client_;
  utils::Mutex keyLock_ LNV_ACQUIRED_AFTER(clientLock_);
  Snapshot<Held<providers::TransKey>> key_;
};

// Whether the text ends with one of the 16 marks the join respects.
bool EndsWithPunctuation(const std::string& text);

}  // namespace providers::deepl
