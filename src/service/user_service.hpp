#pragma once
// The signed-in user's record: fetched from the account server for a token
// and copied into the `users` table. Holds no state.
#include <memory>
#include <optional>
#include <string>

#include "models/user.hpp"
#include "utils/result.hpp"

namespace service {

class UserService {
 public:
  // GET /user with the token; the record with its Token set to `token`, or
  // nothing on any failure (logged) and when the reply's "id" is empty.
  std::shared_ptr<models::User> SyncUserInfo(const std::string& token) const;

  // Replaces the live `users` row with the record's id, or inserts the
  // record when there is none. Reads the record under its SyncUserLock.
  std::optional<utils::Error> SaveUser(models::User& user) const;
};

UserService NewUserService();

}  // namespace service
