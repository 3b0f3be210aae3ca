/*
 * Describes how the User struct maps to the `users` table, tying each column to a second name and
 * a struct member. The record operations of TransDB take such a description to build their SQL and
 * to move values in and out of the struct.
 */
#include "store/user.hpp"

namespace store {

const Record<User>& UserRecord() {
  using DT = DataType;
  // Built on the first call, with concurrent first callers waiting for it; later calls get the
  // same object.
  static const Record<User> kRecord = [] {
    Record<User> r("users");
    r.table.primaryKeys = {"id"};
    r.Column({.dbName = "id", .dataType = DT::String, .primaryKey = true}, "id", &User::ID);
    AddTimes(r);
    r.Column({.dbName = "name", .type = "varchar(50)", .notNull = true}, "name", &User::Name)
        .Column({.dbName = "email", .type = "varchar(100)", .notNull = true}, "email", &User::Email)
        .Column({.dbName = "status", .dataType = DT::Int}, "status", &User::Status)
        .Column({.dbName = "role", .dataType = DT::Int}, "role", &User::Role)
        .Column({.dbName = "package", .dataType = DT::Int}, "package", &User::Package)
        .Column({.dbName = "parent_id", .dataType = DT::Int}, "parent_id", &User::ParentId)
        .Column({.dbName = "balance", .dataType = DT::Int}, "balance", &User::Balance)
        .Column({.dbName = "token", .type = "varchar(350)", .notNull = true}, "token", &User::Token)
        .Column({.dbName = "mixed", .dataType = DT::Int}, "mixed", &User::Mixed);
    return r;
  }();
  return kRecord;
}

}  // namespace store
