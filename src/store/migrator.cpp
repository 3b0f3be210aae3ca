#include "store/migrator.hpp"

#include "store/dialect.hpp"

namespace store {

bool HasTable(Connection& conn, const std::string& table) {
  const Value args[] = {table};
  auto rows = conn.Query("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?", args);
  if (!rows || rows->empty()) return false;
  const auto* count = std::get_if<std::int64_t>(&rows->front().front());
  return count && *count > 0;
}

utils::Status RunWithoutForeignKey(Connection& conn, const std::function<utils::Status()>& step) {
  auto rows = conn.Query("PRAGMA foreign_keys");
  const bool on = rows && !rows->empty() && rows->front().front() == Value{std::int64_t{1}};
  if (!on) return step();
  if (auto off = conn.Exec("PRAGMA foreign_keys = OFF"); !off) return off.error();
  auto failure = step();
  (void)conn.Exec("PRAGMA foreign_keys = ON");
  return failure;
}

utils::Status DropTable(Connection& conn, const std::string& table) {
  return RunWithoutForeignKey(conn, [&]() -> utils::Status {
    if (auto done = conn.Exec("DROP TABLE IF EXISTS " + Quote(table)); !done) return done.error();
    return {};
  });
}

std::string CreateTableSql(const Table& table) {
  std::string sql = "CREATE TABLE " + Quote(table.name) + " (";
  for (const auto& field : table.fields) {
    QuoteTo(sql, field.dbName);
    sql += ' ' + FullDataTypeOf(field) + ',';
  }
  if (!table.primaryKeys.empty()) {
    sql += "PRIMARY KEY (";
    for (std::size_t i = 0; i < table.primaryKeys.size(); ++i) {
      if (i) sql += ',';
      QuoteTo(sql, table.primaryKeys[i]);
    }
    sql += "),";
  }
  sql.back() = ')';
  return sql;
}

std::string CreateIndexSql(const Table& table, const Index& index) {
  return "CREATE INDEX " + Quote(index.name) + " ON " + Quote(table.name) + "(" + Quote(index.column) + ")";
}

utils::Status CreateTable(Connection& conn, const Table& table) {
  if (auto done = conn.Exec(CreateTableSql(table)); !done) return done.error();
  for (const auto& index : table.indexes) {
    if (auto done = conn.Exec(CreateIndexSql(table, index)); !done) return done.error();
  }
  return {};
}

}  // namespace store
