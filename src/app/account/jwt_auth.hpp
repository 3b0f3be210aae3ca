#pragma once
// The token gate of the translation routes.
#include <memory>
#include <string>

#include "app/account/session.hpp"
#include "app/account/signed_in_user.hpp"
#include "http/context.hpp"
#include "store/trans_db.hpp"
#include "store/user.hpp"
#include "utils/clock.hpp"

namespace app::account {

// Verifies "x-token" with `signingKey` and makes sure the session's user is
// the owner of the token, fetching it from the account server and storing
// it in `store` when it is not; then sets "claims", "userId" (the token's
// "ID" claim, else the user's id: the owner its bills are settled for),
// "roleId" and "user" (the SignedInUser the request was admitted with) and runs
// the rest of the chain. Handlers check the balance and charge against "user", never against
// the session's user, which another account's request may replace meanwhile.
//
// A request that replaces the user holds the session's Replacement lock
// until it has been answered, so concurrent requests with another token
// wait for it and then find the user in place. Requests whose token is the
// current user's pass without the lock. A token's times are checked on
// `clock`'s wall time. `session`, `store` and `clock` outlive the handler.
http::Handler JWTAuth(account::Session& session, store::TransDB& store, const utils::Clock& clock,
                      std::string signingKey);

// The gate's check of a request's head, run before its body is read: a
// request without a token, or whose token fails verification (form,
// signature, times on `clock`), is answered 401 as JWTAuth answers it;
// any other runs on. The user stays JWTAuth's to fetch, once the body is in.
// `clock` outlives the handler.
http::Handler JWTScreen(const utils::Clock& clock, std::string signingKey);

// The request value "userId" the gate set; empty when there is none.
std::string UserIdOf(const http::Context& ctx);

// The user the gate admitted the request with; null when none.
std::shared_ptr<SignedInUser> UserOf(const http::Context& ctx);

}  // namespace app::account
