#pragma once
// The token gate of the translation routes.
#include <memory>
#include <string>

#include "http/context.hpp"
#include "models/user.hpp"

namespace middlewares {

// Verifies "x-token" with the signing key and makes sure global::User is
// the owner of the token, fetching and storing the user when it is not; then
// sets "claims", "userId", "roleId" and "user" (the record the request was
// admitted with) and runs the rest of the chain. Handlers check the balance
// and charge against "user", never against global::User, which another
// account's request may replace meanwhile.
//
// A request that replaces the user holds the process-wide syncUserInfoLock
// until it has been answered, so concurrent requests with another token
// wait for it and then find the user in place. The lock is taken before a
// user's SyncUserLock, never after it. Requests whose token is the current
// user's pass without the lock.
http::Handler JWTAuth();

// The request value "userId" the gate set; empty when there is none.
std::string UserIdOf(const http::Context& ctx);

// The user record the gate admitted the request with; null when none.
std::shared_ptr<models::User> UserOf(const http::Context& ctx);

}  // namespace middlewares
