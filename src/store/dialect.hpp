#pragma once
// How SQL is written for the encrypted SQLite store: identifier quoting,
// placeholders in logs, column types and defaults, and the INSERT, LIMIT and
// FOR clauses.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/connection.hpp"
#include "store/schema.hpp"

namespace store {

// "sqlite"
const char* Name();

// Appends `name` between backticks; a name with points is quoted part by
// part ("main.users" -> `main`.`users`). A backtick inside a part is doubled,
// so no name can end the quoting early.
void QuoteTo(std::string& out, std::string_view name);
std::string Quote(std::string_view name);

// The statement with each "?" outside quoted text replaced by its value:
// NULL, an integer in decimal, or a text between double quotes (a double
// quote inside doubled). For logs and literal defaults only, never to run.
std::string Explain(std::string_view sql, std::span<const Value> values);

// The column type: numeric, integer (integer PRIMARY KEY AUTOINCREMENT for an
// auto-increment field that is not the primary key), real, text, datetime,
// blob, or the type written on the field unchanged.
std::string DataTypeOf(const Field& field);

// DataTypeOf plus " NOT NULL", " UNIQUE" and " DEFAULT <value>" as declared.
std::string FullDataTypeOf(const Field& field);

// What an INSERT writes for a field without a value: NULL for an
// auto-increment field (the store assigns the row id), DEFAULT otherwise.
std::string DefaultValueOf(const Field& field);

// "INSERT INTO `table`", with the modifier ("OR IGNORE") after INSERT when given.
std::string BuildInsert(std::string_view table, std::string_view modifier = "");

// "LIMIT n", "OFFSET m", both, or nothing. An offset without a limit is
// written "LIMIT -1 OFFSET m", since SQLite accepts OFFSET only after LIMIT.
std::string BuildLimit(std::int64_t limit, std::int64_t offset);

// The FOR clause of a query: nothing for a row lock ("UPDATE", "SHARE",
// "NO KEY UPDATE", "KEY SHARE", with or without NOWAIT / SKIP LOCKED), since
// SQLite has no row locks; "FOR <expression>" otherwise.
std::string BuildFor(std::string_view expression);

// "SAVEPOINT `name`" and "ROLLBACK TO SAVEPOINT `name`"; a failure of the
// statement is ignored.
void SavePoint(Connection& conn, std::string_view name);
void RollbackTo(Connection& conn, std::string_view name);

}  // namespace store
