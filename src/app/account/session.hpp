#pragma once
// The account server's address and the signed-in user, shared by the token
// gate, the handlers and the settlement task. One Session lives as long as
// the application; everything that reaches the account server reads both
// through its Link on every call.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "providers/account_server.hpp"
#include "store/user.hpp"
#include "utils/mutex.hpp"

namespace app::account {

class Session {
 public:
  // `fallbackUrl` is the address while none is set (the production or the
  // test account server); `timeout` and `keyCipherKey` go into every Link.
  // `clock` (which outlives the session) times the notes of Reach.
  Session(const utils::Clock& clock, std::string fallbackUrl, std::chrono::milliseconds timeout,
          std::string keyCipherKey);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The address set last, ending in "/api/v1"; empty until one is set. The
  // initialisation endpoint may replace it while requests read it: both
  // happen under one short lock, so a reader sees the old or the new value.
  std::string BaseUrl() const;
  void SetBaseUrl(std::string url);
  // BaseUrl, or the fallback while it is empty.
  std::string ApiUrl() const;

  // The signed-in user, none before the first authenticated request. The
  // record is replaced whole (a shared reference exchanged under a short
  // lock) only by the token gate; its Token never changes once published, so
  // a reader always sees one complete record. Balance and Status change in
  // place under the record's SyncUserLock.
  std::shared_ptr<store::User> User() const;
  void SetUser(std::shared_ptr<store::User> user);

  // Serialises the token gate's replacement of the user: held by a request
  // that replaces it until that request has been answered, taken before a
  // user's SyncUserLock and never after it.
  std::mutex& Replacement() { return replacement_; }

  // How the pieces below the handlers reach the account server: ApiUrl and
  // the signed-in user's token, read on every call. The link refers to this
  // session, which must outlive it.
  providers::AccountLink Link() const;

  // What the last call through a Link found.
  const providers::AccountReach& Reach() const { return reach_; }

 private:
  const std::string fallbackUrl_;
  const std::chrono::milliseconds timeout_;
  const std::string keyCipherKey_;
  mutable utils::Mutex lock_;  // held only to copy or swap the two below
  std::string baseUrl_ LNV_GUARDED_BY(lock_);
  std::shared_ptr<store::User> user_ LNV_GUARDED_BY(lock_);
  std::mutex replacement_;
  mutable providers::AccountReach reach_;  // noted by the calls of every Link
};

}  // namespace app::account
