#pragma once
// "chatgpt": translation by an OpenAI-compatible chat service with keys of
// the pool "chatgpt-local" (the key's comment names the service's base URL
// and model). One chat request per attempt: a system message describing the
// translator's role and a user message with the chat context and the text.
// A failure caused by the key reports it (status 3, errMsg in its comment),
// takes the next key and repeats the request, at most kMaxKeyChanges times.
//
// Locking: `gptClientSync` serialises key changes (the key fetch, a call to
// the account server, and the client build). Client, key and model form one Snapshot that each
// attempt copies at its start, so a key change never waits for chat calls in
// flight and they never see a half-replaced state; attempts that start after
// a change use the new client.
#include <optional>

#include "providers/openai/client.hpp"
#include "providers/snapshot.hpp"
#include "providers/trans_key.hpp"
#include "providers/translator.hpp"
#include "utils/mutex.hpp"

namespace providers::openai {

class TransGPTClient : public Translator {
 public:
  static constexpr int kMaxKeyChanges = 5;  // the account server might hand a reported key out again

  TransGPTClient(APIKeyStore& store, std::string publicUrl) : apiKeyStore_(store), publicUrl_(std::move(publicUrl)) {}

  // Always "gpt translate error": no batch translation on this channel.
  utils::Result<std::vector<TranslateResult>> BatchTranslate(const BatchRequest& request) override;
  // Takes the pool's first key and builds the client from it. An empty pool
  // clears key and client; a comment that is not a key record clears the
  // key and keeps the client.
  void Refresh() override;
  // Params: "role_desc" (required, even when unused), "gpt_role", "model",
  // "mood", "isOut". The caller's deadline bounds each chat call.
  utils::Result<std::string> Translate(const TextRequest& request) override;

  std::optional<providers::TransKey> CurrentKey() const { return state_.Get()->key; }

 private:
  struct State {
    std::shared_ptr<const providers::openai::Client> client;
    std::optional<providers::TransKey> key;
    std::string model;  // the client carries the key's base URL
  };
  // Reports `key` (when it is still the current one) and takes the next.
  utils::Status Reload(const std::string& key, const std::string& failure);

  APIKeyStore& apiKeyStore_;
  const std::string publicUrl_;  // the API base of keys that name none
  utils::Mutex gptClientSync_;   // held across the key store's call
  Snapshot<State> state_;
};

// The system message: the built-in description ("gpt_role" missing, not a
// number, 0 or 1) or "role_desc", with "{目标语种}", "{源语种}" ("任何语言"
// for any case of auto) and "{心情}" replaced. "role_desc not found" when
// params lack "role_desc".
utils::Result<std::string> GptRoleDescription(const std::string& from, const std::string& to, const Params* params);

// The user message: the context lines ("B: " for type 1, "A: " otherwise),
// then the text as speaker B when params "isOut" is "true", else A.
std::string GptUserMessage(const std::string& text, const std::vector<providers::TransMsg>& contextParams,
                           const Params* params);

// Drops a leading speaker label and surrounding straight or curly quotes.
std::string GptCleanReply(std::string reply);

}  // namespace providers::openai
