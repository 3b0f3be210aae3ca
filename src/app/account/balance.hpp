#pragma once
// The balance gate: whether the signed-in user may spend `cost` characters,
// and the charge after a successful translation. The balance is a number of
// characters; the account server is its authority and the local copy runs
// ahead of it between settlements.
//
// Both work on the user record a request was admitted with (see
// account::UserOf), so that a request never sees or charges the balance
// of another account signed in meanwhile.
#include <cstdint>
#include <memory>

#include "app/account/user_service.hpp"
#include "store/user.hpp"

namespace app::account {

// False without a user or for a disabled one (Status 2, no refresh). True at
// once, without a lock, when Balance covers the cost; otherwise the record is
// refreshed from the account server through `users` under its SyncUserLock
// (at most one refresh at a time) and checked again.
bool IsBalanceEnough(const UserService& users, const std::shared_ptr<store::User>& user, std::int64_t cost);

// Lowers the user's Balance by `cost` under its SyncUserLock; the balance may
// become negative.
void DecreaseBalance(const std::shared_ptr<store::User>& user, std::int64_t cost);

}  // namespace app::account
