#pragma once
// The signed-in user's account record: the local copy in `users` and the
// account server's JSON. Data only: the balance and status in use while the
// back end runs, and their lock, are the session's (account::SignedInUser).
#include <cstdint>
#include <string>

#include "store/base_model.hpp"
#include "store/record.hpp"

namespace store {

// NOLINTBEGIN(readability-identifier-naming): members are the table's columns
struct User {
  std::string ID;  // issued by the account server; the table's primary key
  utils::Time CreateAt;
  utils::Time UpdateAt;
  NullTime DeletedAt;
  std::uint32_t IsDeleted = 0;
  std::string Name;
  std::string Email;
  std::int64_t Status = 0;  // 2: disabled
  std::int64_t Role = 0;
  std::int64_t Package = 0;
  std::int64_t ParentId = 0;
  std::int64_t Balance = 0;  // remaining characters, as the account server last said
  std::string Token;         // the x-token the record was fetched with
  std::int64_t Mixed = 0;
};
// NOLINTEND(readability-identifier-naming)

const Record<User>& UserRecord();

}  // namespace store
