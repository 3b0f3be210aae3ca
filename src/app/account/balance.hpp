#pragma once
// The balance gate: whether the signed-in user may spend `cost` characters.
// The balance is a number of characters; the account server is its
// authority. Its figure (the signed-in user's Balance, as the server last gave
// it) knows only settled bills: what waits for settlement in the store, and
// the costs of calls under way, are taken off it, so a burst of
// translations between settlements does not spend more than the balance.
//
// It works on the user a request was admitted with (see
// account::UserOf), so that a request never sees or charges the balance
// of another account signed in meanwhile.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/account/signed_in_user.hpp"
#include "app/account/user_service.hpp"

namespace app::account {

// False without a user or for a disabled one (Status 2, no refresh).
// `claim()` lets the cost through when the user's Balance less what waits
// covers it, counting it as waiting in the same step (Backlog::Claim): true
// at once, without the user's lock, when it does; otherwise the record is
// refreshed from the account server through `users` under the user's lock
// (at most one refresh at a time) and claimed again. True means the cost
// was claimed.
bool IsBalanceEnough(const UserService& users, const std::shared_ptr<SignedInUser>& user,
                     const std::function<bool()>& claim);

}  // namespace app::account
