#pragma once
// The process-wide AI client: one OpenAI-compatible client built from the
// first key of the pool "chatgpt-local-reply", used by the voice endpoint
// for transcription. Nothing builds it in advance; the first user calls
// Refresh. A caller whose call failed on the key calls Reload with that
// key, which reports it (status 3) and takes the next one.
//
// Locking: `clientLock` is held alone by Refresh for its whole run (the key
// fetch, a call to the account server, included) and shared by Current, so a reader sees the
// client and key of one refresh together. Reload runs without it and relies
// on its key comparison not to report a key twice.
#include <memory>
#include <optional>
#include <string>

#include "providers/openai/client.hpp"
#include "providers/trans_key.hpp"
#include "providers/translator.hpp"
#include "utils/mutex.hpp"
#include "utils/result.hpp"

namespace providers::openai {

struct State {
  std::shared_ptr<const providers::openai::Client> client;  // none until a refresh found a key
  std::optional<providers::TransKey> key;
  std::string url;  // the base URL from the key's comment
};

class Holder {
 public:
  Holder(APIKeyStore& store, std::string publicUrl) : keyStore_(store), publicUrl_(std::move(publicUrl)) {}

  // Client and key as one snapshot.
  State Current() const;
  // Loads the pool's first key and builds the client: "无有效的key" when the
  // pool is empty (client and key cleared), "系统错误(unmarshal parse json)"
  // when its comment is not a key record (key cleared, client kept).
  utils::Status Refresh();
  // Reports `key` as failed with `failure` unless another caller already
  // replaced it, then refreshes. "系统错误" when the report fails.
  utils::Status Reload(const std::string& key, const std::string& failure);

 private:
  providers::APIKeyStore& keyStore_;
  const std::string publicUrl_;            // the API base of keys that name none
  mutable utils::SharedMutex clientLock_;  // held alone across the key store's call
  State state_ LNV_GUARDED_BY(clientLock_);
};

// Whether a failed call was the key's fault (rate limit, quota,
// authentication, a model the key may not use): a plain, case-sensitive
// search of the error text. A call that never got an answer (transport
// failure, timeout, cancellation) is never the key's fault: its text names
// the address, whose port may spell a status code.
bool IsNeedChangeKey(const utils::Error& error);

// The key's comment with errMsg set to `failure`, as {"url","model","errMsg"}.
utils::Result<std::string> GetCommentString(const std::string& comment, const std::string& failure);

// A key as it may appear in a log line: its first and last four characters
// with "****" between, or "****" alone for a key shorter than 16 characters.
std::string MaskKey(const std::string& key);

}  // namespace providers::openai
