#pragma once
// The token gate of the translation routes.
#include <string>

#include "http/context.hpp"

namespace middlewares {

// Verifies "x-token" with the signing key and makes sure global::User is
// the owner of the token, fetching and storing the user when it is not; then
// sets "claims", "userId" and "roleId" and runs the rest of the chain.
//
// A request that replaces the user holds the process-wide syncUserInfoLock
// until it has been answered, so concurrent requests with another token
// wait for it and then find the user in place. The lock is taken before a
// user's SyncUserLock, never after it. Requests whose token is the current
// user's pass without the lock.
http::Handler JWTAuth();

// The request value "userId" the gate set; empty when there is none.
std::string UserIdOf(const http::Context& ctx);

}  // namespace middlewares
