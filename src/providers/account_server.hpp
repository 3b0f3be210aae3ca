#pragma once
// Calls to the account server: one attempt each, the user's token in
// "x-token", a time limit so that a hung server cannot hold the calling
// thread for ever (except for calls marked untimed).
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "http/client.hpp"
#include "utils/clock.hpp"
#include "utils/latest.hpp"
#include "utils/result.hpp"
#include "utils/short_cause.hpp"

namespace providers {

// What the last call to the account server found, for the status page: an
// answer of any status, or none (the error of the transport). A call its
// caller cancelled tells nothing and is not noted. Any thread may note or
// read.
class AccountReach {
 public:
  struct Seen {
    bool answered = false;
    std::string error;             // why there was no answer: its ShortCause, never the URL
    utils::Clock::TimePoint at{};  // on the clock below
    long long atUnix = 0;          // the same moment, seconds since 1970 UTC
  };
  // `clock` outlives the record.
  explicit AccountReach(const utils::Clock& clock) : clock_(clock) {}
  // `failure`: none when the server answered.
  void Note(const utils::Error* failure) {
    last_.Set(Seen{.answered = failure == nullptr,
                   .error = failure ? utils::ShortCause(*failure) : std::string(),
                   .at = clock_.Now(),
                   .atUnix = clock_.UnixSeconds()});
  }
  std::optional<Seen> Last() const { return last_.Get(); }

 private:
  const utils::Clock& clock_;
  utils::Latest<std::optional<Seen>> last_;
};

struct AccountCall {
  std::string method = "GET";
  std::string url;                   // the base URL followed by the path
  std::optional<std::string> token;  // sent as "x-token" when present
  std::optional<std::string> body;
  std::string contentType;               // sent when not empty
  std::chrono::milliseconds timeout{0};  // the limit of a timed call
  // No overall limit, for a call whose effect the server may apply even
  // when its answer comes late: giving up would have it sent again.
  bool untimed = false;
  std::stop_token cancel;         // ends the call at once
  AccountReach* reach = nullptr;  // notes the outcome when given
};

// How a piece below the handlers reaches the account server. The base URL
// and the token are read on every call: the initialisation endpoint may
// replace the URL, and the signed-in user changes, while the process runs.
struct AccountLink {
  std::function<std::string()> baseUrl;  // ending in "/api/v1"
  std::function<std::string()> token;    // the signed-in user's, empty before the first
  std::chrono::milliseconds timeout{0};  // of every timed call
  std::string keyCipherKey;              // decrypts the provider keys it hands out
  AccountReach* reach = nullptr;         // where every call notes its outcome, when given
};

// The answer of any status; transport failures are errors.
utils::Result<http::OutgoingResponse> CallAccountServer(const AccountCall& call);

}  // namespace providers
