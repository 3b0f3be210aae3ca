#pragma once
// How SQL is written for the encrypted SQLite store: identifier quoting,
// column types and the LIMIT clause.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/schema.hpp"

namespace store {

// "sqlite"
const char* Name();

// Appends `name` between backticks; a name with points is quoted part by
// part ("main.users" -> `main`.`users`). Backticks inside are not escaped:
// names come from the record declarations, never from outside input.
void QuoteTo(std::string& out, std::string_view name);
std::string Quote(std::string_view name);

// The column type: numeric, integer (integer PRIMARY KEY AUTOINCREMENT for an
// auto-increment field that is not the primary key), real, text, datetime,
// blob, or the type written on the field unchanged.
std::string DataTypeOf(const Field& field);

// DataTypeOf plus " NOT NULL" and " DEFAULT <value>" as declared.
std::string FullDataTypeOf(const Field& field);

// "LIMIT n", "OFFSET m", both, or nothing. An offset without a limit is
// written "LIMIT -1 OFFSET m", since SQLite accepts OFFSET only after LIMIT.
std::string BuildLimit(std::int64_t limit, std::int64_t offset);

}  // namespace store
