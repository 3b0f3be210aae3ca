#pragma once
// The signed-in user while the back end runs: the account record as fetched
// (data only) and the state that requests and the settlement share, the
// balance in use and the status, with the lock that orders their changes.
// The token gate makes one for each user it signs in; requests admitted
// with it keep it until they end, so a user replaced meanwhile is still
// charged and refreshed as itself.
//
// Locking: `lock` guards the record (the fields a refresh replaces) and
// every change of `balance` and `status`; readers of those two alone read them
// without it. It is held across I/O: the balance gate's refresh (a call to
// the account server), the token gate's save and the settlement's delete of
// accepted rows (store writes). It is taken after the session's replacement
// lock (declared there), and the store's locks are only taken inside it.
#include <atomic>
#include <cstdint>
#include <string>

#include "store/user.hpp"
#include "utils/mutex.hpp"

namespace app::account {

class SignedInUser {
 public:
  // `fetched` as the account server gave it; `claimsId` the "ID" claim of
  // the token it was fetched with (empty when the token has none).
  SignedInUser(store::User fetched, std::string claimsId);
  SignedInUser(const SignedInUser&) = delete;
  SignedInUser& operator=(const SignedInUser&) = delete;

  // The userId this user's bill rows carry: the "ID" claim, else the id.
  const std::string& BillOwner() const { return claimsId.empty() ? id : claimsId; }

  // The record with the `balance` and `status` in use, as the store keeps it.
  store::User Record() const LNV_REQUIRES(lock);
  // Takes the account server's view of the user: the fields a refresh
  // replaces, balance and status. Identity, token, mixed and the times stay.
  void Refresh(const store::User& fresh) LNV_REQUIRES(lock);
  // Keeps the times the store stamped on `saved`, a save of Record(), so a
  // later save of the record writes them back unchanged.
  void Saved(const store::User& saved) LNV_REQUIRES(lock);
  // Takes the balance and status a settlement reply gave.
  void Settle(std::int64_t balance, std::int64_t status) LNV_REQUIRES(lock);

  const std::string id;        // issued by the account server
  const std::string token;     // the x-token the user was fetched with
  const std::string claimsId;  // the "ID" claim of `token`
  const std::int64_t mixed;
  std::atomic<std::int64_t> balance;  // remaining characters, as the account server last said
  std::atomic<std::int64_t> status;   // 2: disabled
  mutable utils::Mutex lock;

 private:
  store::User record_ LNV_GUARDED_BY(lock);
};

}  // namespace app::account
