#pragma once
// Schema operations on an open connection: existence test, drop, and
// creation of a table with its indexes.
#include <functional>
#include <optional>
#include <string>

#include "store/connection.hpp"
#include "store/schema.hpp"
#include "utils/result.hpp"

namespace store {

// True when sqlite_master holds a table of that name; a failed query (a file
// that cannot be decrypted) counts as false.
bool HasTable(Connection& conn, const std::string& table);

// "DROP TABLE IF EXISTS `name`", with foreign keys off around it.
utils::Status DropTable(Connection& conn, const std::string& table);

// The CREATE TABLE statement: the columns in declaration order, each quoted
// with its full type, then the PRIMARY KEY constraint.
std::string CreateTableSql(const Table& table);
// "CREATE INDEX `idx` ON `table`(`column`)".
std::string CreateIndexSql(const Table& table, const Index& index);

// Creates the table, then its indexes; stops at the first failure.
utils::Status CreateTable(Connection& conn, const Table& table);

// Runs `step` with foreign-key enforcement off when it is on, turning it on
// again afterwards whether the step failed or not.
utils::Status RunWithoutForeignKey(Connection& conn, const std::function<utils::Status()>& step);

}  // namespace store
