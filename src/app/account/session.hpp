#pragma once
// The account server's address and the signed-in user, shared by the token
// gate, the handlers and the settlement task. One Session lives as long as
// the application; everything that reaches the account server reads both
// through its Link on every call.
#include <chrono>
#include <memory>
#include <string>

#include "app/account/signed_in_user.hpp"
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

  // The signed-in user, none before the first authenticated request. It is
  // replaced whole (a shared reference exchanged under a short lock) only by
  // the token gate; its identity and token never change, so a reader always
  // sees one user. Balance and Status change in place under its lock.
  std::shared_ptr<SignedInUser> User() const;
  // Signs in `fetched` (the record as the account server gave it; null signs
  // out) with `claimsId`, the "ID" claim of its token; returns the user now
  // signed in.
  std::shared_ptr<SignedInUser> SetUser(const std::shared_ptr<const store::User>& fetched, std::string claimsId = {});

  // Serialises the token gate's replacement of the user: held by a request
  // that replaces it until that request has been answered (across the
  // account server's /user call, the save and the request's own provider
  // calls), taken before a user's lock and never after it.
  utils::Mutex& Replacement() LNV_RETURN_CAPABILITY(replacement_) { return replacement_; }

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
  std::shared_ptr<SignedInUser> user_ LNV_GUARDED_BY(lock_);
  utils::Mutex replacement_ LNV_ACQUIRED_BEFORE(SignedInUser::lock);
  mutable providers::AccountReach reach_;  // noted by the calls of every Link
};

}  // namespace app::account
