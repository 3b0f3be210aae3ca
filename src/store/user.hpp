#pragma once
// The signed-in user's account record: the local copy in `users` and the
// account server's JSON.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "store/base_model.hpp"
#include "store/record.hpp"

namespace store {

struct User {
  std::string ID;  // issued by the account server; the table's primary key
  utils::Time CreateAt;
  utils::Time UpdateAt;
  NullTime DeletedAt;
  std::uint32_t IsDeleted = 0;
  std::string Name;
  std::string Email;
  std::atomic<std::int64_t> Status{0};  // 2: disabled
  std::int64_t Role = 0;
  std::int64_t Package = 0;
  std::int64_t ParentId = 0;
  std::atomic<std::int64_t> Balance{0};  // remaining characters, as the account server last said
  std::string Token;                     // the x-token the record was fetched with; fixed once published
  // The "ID" claim of Token, set by the token gate before it publishes the
  // record: the userId that this user's bill rows carry. Not stored.
  std::string ClaimsID;
  std::int64_t Mixed = 0;

  // The userId this user's bill rows carry: the "ID" claim, else the id.
  const std::string& BillOwner() const { return ClaimsID.empty() ? ID : ClaimsID; }

  // Guards every change of Balance and Status and every change and read of
  // the fields a refresh replaces (Name, Email, Role, Package, ParentId).
  // Taken after the token gate's lock, never before it; the store's own lock
  // is only ever taken inside it.
  std::mutex SyncUserLock;
};

const Record<User>& UserRecord();

}  // namespace store
