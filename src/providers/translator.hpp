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

// The caller's cancellation and deadline for one channel operation; a
// deadline is read on `clock`, which is set with it. (Not to be confused with
// http::Context, a route's request and answer.)
struct CallBounds {
  std::stop_token cancel;
  std::optional<utils::Clock::TimePoint> deadline;
  const utils::Clock* clock = nullptr;
};

// Bounds an outgoing request by the caller's cancellation and by its
// deadline, or by `fallback` when the caller has no deadline. The call's own
// limit is the deadline plus kDeadlineGrace: where someone waits for the
// work and can cancel it (the bounds' cancellation can be requested), the
// waiter always sees the deadline pass first, answers it and cancels the
// request. A call made on the caller's own thread is cancelled at the
// deadline by the client itself (OutgoingRequest::cancelAfter).
inline constexpr std::chrono::milliseconds kDeadlineGrace{250};
void BindToBounds(http::OutgoingRequest& request, const CallBounds& bounds, std::chrono::milliseconds fallback);

struct TranslateResult {
  std::string source;  // the text as sent, or as the provider echoed it
  std::string dst;     // its translation
};

using Params = std::map<std::string, std::string>;
using ImageResult = std::map<std::string, std::string>;

// One operation's request. `from` and `to` are in the channel's own codes.
struct TextRequest {
  std::string text, from, to;
  std::vector<providers::TransMsg> history;  // earlier chat messages (the GPT channel reads them)
  const Params* params = nullptr;            // the GPT channel's options; may be absent
  CallBounds bounds;
};
struct BatchRequest {
  std::vector<std::string> texts;
  std::string from, to;
  CallBounds bounds;  // each of the batch's calls ends by it
};
struct PictureRequest {
  std::string format;  // the file's extension ("png")
  std::string image;   // the file's bytes
  std::string from, to;
  CallBounds bounds;
};

// A channel's client. Picture translation is offered by the rows of the
// channel table that name it (Channel::picture); the registry refuses it for
// every other channel.
class Translator {
 public:
  virtual ~Translator() = default;
  // One result per text in input order; the first failing text fails all.
  virtual utils::Result<std::vector<TranslateResult>> BatchTranslate(const BatchRequest& request) = 0;
  // Re-reads the client's key material; on failure the client stays as it was.
  virtual void Refresh() = 0;
  virtual utils::Result<std::string> Translate(const TextRequest& request) = 0;

  // Whether Translate returns by the request's deadline on its own: every
  // call it makes is bounded by the request (no key fetch, no pause, no
  // work on another thread). A caller may then run it on its own thread
  // instead of handing it to a worker to wait for.
  virtual bool EndsByDeadline() const { return false; }
};

// "暂不支持图片翻译": the picture answer of every channel that offers none.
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
