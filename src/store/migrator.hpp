#pragma once
// Schema operations on an open connection, driven by the record
// declarations: tables, columns, indexes and constraints. SQLite cannot
// change or drop a column in place, so AlterColumn and DropColumn rebuild the
// table from its stored statement (see Rebuild). Column names compare as
// SQLite compares them (ASCII letters without case). Schema work runs at
// startup, before any request, on a connection with no transaction open.
#include <functional>
#include <span>
#include <string>

#include "store/connection.hpp"
#include "store/schema.hpp"
#include "utils/result.hpp"

namespace store {

// The CREATE TABLE statement: the columns in declaration order, each quoted
// with its full type, then the PRIMARY KEY constraint.
std::string CreateTableSql(const Table& table);
// "CREATE [UNIQUE ]INDEX `idx`[ USING type] ON `table`(<columns>)[ WHERE ...]".
std::string CreateIndexSql(const Table& table, const Index& index);
// Each indexed column: its expression, else the quoted column; then
// " COLLATE <collation>" and " <sort>" when given.
std::vector<std::string> BuildIndexOptions(const std::vector<IndexColumn>& columns);

// Runs `step` with foreign-key enforcement off when it is on, turning it on
// again afterwards whether the step failed or not.
utils::Status RunWithoutForeignKey(Connection& conn, const std::function<utils::Status()>& step);

// The text of the error every constraint operation fails with.
extern const char* const kErrConstraintsNotImplemented;

class Migrator {
 public:
  explicit Migrator(Connection& conn) : conn_(conn) {}

  // Existence tests: a failed query (a file that cannot be decrypted) is a no.
  bool HasTable(const std::string& table);
  bool HasColumn(const Table& table, const std::string& column);
  bool HasIndex(const Table& table, const std::string& name);
  bool HasConstraint(const Table& table, const std::string& name);

  // Creates the table, then its indexes; stops at the first failure.
  utils::Status CreateTable(const Table& table);
  // Drops the tables in reverse order (the records have no foreign keys, so
  // the order given is their dependency order), with foreign keys off.
  utils::Status DropTable(std::span<const Table* const> tables);

  // "ALTER TABLE `t` ADD `c` <full type>" for the declared column; an
  // undeclared one fails with "failed to look up field with name: <c>".
  utils::Status AddColumn(const Table& table, const std::string& column);
  // Rebuilds the table with this column's definition as now declared and
  // nothing else changed; an undeclared one fails with "failed to alter
  // field with name <c>", one the table lacks with "no such column: <c>".
  utils::Status AlterColumn(const Table& table, const std::string& column);
  // Rebuilds the table without the column; nothing when the table has none.
  utils::Status DropColumn(const Table& table, const std::string& column);
  // "ALTER TABLE `t` RENAME COLUMN `old` TO `new`".
  utils::Status RenameColumn(const Table& table, const std::string& oldName, const std::string& newName);

  // Creates the declared index named `name` (or the one on the column
  // `name`); otherwise fails with "failed to create index with name <name>".
  utils::Status CreateIndex(const Table& table, const std::string& name);
  // Creates the index again under the new name from its stored statement;
  // the old index stays. Fails with "failed to find index with name <old>"
  // when it has no stored statement.
  utils::Status RenameIndex(const Table& table, const std::string& oldName, const std::string& newName);
  utils::Status DropIndex(const Table& table, const std::string& name);

  // Always ErrConstraintsNotImplemented (NotSupported).
  utils::Status CreateConstraint(const Table& table, const std::string& name);
  utils::Status DropConstraint(const Table& table, const std::string& name);
  // Always "not implemented" (NotSupported).
  utils::Status CreateView(const std::string& name, const std::string& query);
  utils::Status DropView(const std::string& name);

  // The name of the first database of the connection ("main"); empty when
  // the query fails.
  std::string CurrentDatabase();

 private:
  // Replaces the table by one made from its stored CREATE statement with the
  // definition of `column` replaced by `altered`'s, or taken out when
  // `altered` is null; every other clause, every row and every index that
  // does not cover a dropped column are kept. One transaction, with foreign
  // keys off; nothing changes when any step fails (a table constraint that
  // names a dropped column fails it, as SQLite's own DROP COLUMN does).
  utils::Status Rebuild(const Table& table, const std::string& column, const Field* altered);
  bool Count(const std::string& sql, std::span<const Value> args);

  Connection& conn_;
};

}  // namespace store
