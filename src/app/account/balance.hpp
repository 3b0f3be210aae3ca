#pragma once
// The balance gate: whether the signed-in user may spend `cost` characters.
// The balance is a number of characters; the account server is its
// authority. Its figure (the user record's Balance, as the server last gave
// it) knows only settled bills: what waits for settlement in the store is
// taken off it, so a burst of translations between settlements never
// spends more than the balance.
//
// It works on the user record a request was admitted with (see
// account::UserOf), so that a request never sees or charges the balance
// of another account signed in meanwhile.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/account/user_service.hpp"
#include "store/user.hpp"

namespace app::account {

// False without a user or for a disabled one (Status 2, no refresh). True at
// once, without a lock, when Balance less `waiting()` (the user's unsettled
// charges) covers the cost; otherwise the record is refreshed from the
// account server through `users` under its SyncUserLock (at most one
// refresh at a time) and checked again.
bool IsBalanceEnough(const UserService& users, const std::shared_ptr<store::User>& user, std::int64_t cost,
                     const std::function<std::int64_t()>& waiting);

}  // namespace app::account
