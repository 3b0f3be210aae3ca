#pragma once
// What every translation channel offers, the shared batch result, and the
// key store through which channels get their provider keys.
#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "http/client.hpp"
#include "providers/account_server.hpp"
#include "providers/trans_key.hpp"
#include "providers/trans_msg.hpp"
#include "utils/clock.hpp"
#include "utils/result.hpp"

namespace providers {

// The caller's cancellation and deadline for one operation; a deadline is
// read on `clock`, which is set with it.
struct Context {
  std::stop_token cancel;
  std::optional<utils::Clock::TimePoint> deadline;
  const utils::Clock* clock = nullptr;
};

// Bounds an outgoing request by the caller's cancellation and by its
// deadline, or by `fallback` when the caller has no deadline. The call's own
// limit is the deadline plus kDeadlineGrace: where someone waits for the
// work and can cancel it (the context's cancellation can be requested), the
// waiter always sees the deadline pass first, answers it and cancels the
// request. A call made on the caller's own thread is cancelled at the
// deadline by the client itself (OutgoingRequest::cancelAfter).
inline constexpr std::chrono::milliseconds kDeadlineGrace{250};
void BindToContext(http::OutgoingRequest& request, const Context& ctx, std::chrono::milliseconds fallback);

struct TranslateResult {
  std::string Source;  // the text as sent, or as the provider echoed it
  std::string Dst;     // its translation
};

using Params = std::map<std::string, std::string>;
using ImageResult = std::map<std::string, std::string>;

class Translator {
 public:
  virtual ~Translator() = default;
  // One result per text in input order; the first failing text fails all.
  virtual utils::Result<std::vector<TranslateResult>> BatchTranslate(const std::string& channel,
                                                                     const std::vector<std::string>& texts,
                                                                     const std::string& from,
                                                                     const std::string& to) = 0;
  // Re-reads the client's key material; on failure the client stays as it was.
  virtual void Refresh() = 0;
  virtual utils::Result<std::string> Translate(const Context& ctx, const std::string& channel, const std::string& text,
                                               const std::string& from, const std::string& to,
                                               const std::vector<providers::TransMsg>& contextParams,
                                               const Params* params) = 0;
  virtual utils::Result<ImageResult> TranslateImage(const Context& ctx, const std::string& format,
                                                    const std::string& imageByte, const std::string& from,
                                                    const std::string& to,
                                                    const std::vector<providers::TransMsg>& contextParams,
                                                    const Params* params) = 0;

  // Whether Translate returns by the context's deadline on its own: every
  // call it makes is bounded by the context (no key fetch, no pause, no
  // work on another thread). A caller may then run it on its own thread
  // instead of handing it to a worker to wait for.
  virtual bool EndsByDeadline() const { return false; }
};

// "暂不支持图片翻译": the image answer of every channel but Baidu and Youdao.
utils::Error ImageNotSupported();

class APIKeyStore {
 public:
  virtual ~APIKeyStore() = default;
  // At most `limit` keys of the key channel, decrypted; empty when there are
  // none or the account server cannot be reached.
  virtual std::vector<providers::TransKey> GetAPIKeys(const std::string& channel, int limit) = 0;
  // Reports the key whose AppKey is `key` as unusable with a status and comment.
  virtual utils::Status RemoveKey(const std::string& key, const std::string& comment, const std::string& channel,
                                  std::int64_t status) = 0;
};

// The key store of the account server, used with the signed-in user's token.
class ServerKeyStore : public APIKeyStore {
 public:
  explicit ServerKeyStore(AccountLink link) : link_(std::move(link)) {}
  std::vector<providers::TransKey> GetAPIKeys(const std::string& channel, int limit) override;
  utils::Status RemoveKey(const std::string& key, const std::string& comment, const std::string& channel,
                          std::int64_t status) override;

 private:
  AccountLink link_;
};

}  // namespace providers
