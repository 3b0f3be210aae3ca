#pragma once
// The signed-in user's record: fetched from the account server for a token
// and copied into the `users` table. Holds only the store and how it reaches
// the server.
#include <memory>
#include <optional>
#include <string>

#include "providers/account_server.hpp"
#include "store/user.hpp"
#include "utils/result.hpp"

namespace store {
class TransDB;
}

namespace app::account {

class UserService {
 public:
  // `db` outlives the service.
  UserService(store::TransDB& db, providers::AccountLink account) : db_(db), account_(std::move(account)) {}

  // GET /user with the token; the record with its Token set to `token`, or
  // nothing on any failure (logged) and when the reply's "id" is empty.
  std::shared_ptr<store::User> SyncUserInfo(const std::string& token) const;

  // Replaces the live `users` row with the record's id, or inserts the
  // record when there is none; `user` takes the times the store stamped.
  utils::Status SaveUser(store::User& user) const;

 private:
  store::TransDB& db_;
  providers::AccountLink account_;  // its token is not used: the caller passes the one to check
};

}  // namespace app::account
