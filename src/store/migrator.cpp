/*
 * Builds SQL text from table declarations and runs it through the one Connection that the migrator
 * refers to. Most changes are a single CREATE, ALTER or DROP statement whose failure goes back to
 * the caller with the engine's text. Changing or dropping a column goes through Rebuild, which
 * edits the CREATE statement SQLite has stored, copies the rows into a new table and puts that in
 * place of the old one. The existence tests ask the database itself, not the declaration, which
 * serves there just to turn a column name into an index name.
 */
#include "store/migrator.hpp"

#include <algorithm>

#include "store/dialect.hpp"
#include "store/sql_tokens.hpp"
#include "utils/strings.hpp"

namespace store {
namespace {

utils::Status Run(Connection& conn, const std::string& sql, std::span<const Value> args = {}) {
  if (auto done = conn.Exec(sql, args); !done) return done.error();
  return {};
}

utils::Error NotFound(std::string message) { return utils::Error{std::move(message), utils::ErrorKind::InvalidInput}; }

// The pointer aims into `table.fields`, so it holds only while the caller's table lives unchanged.
// Null means the column is not declared.
const Field* FindField(const Table& table, const std::string& column) {
  for (const auto& field : table.fields)
    if (field.dbName == column) return &field;
  return nullptr;
}

// The declared index named `name`, else the first one on the column `name`.
const Index* FindIndex(const Table& table, const std::string& name) {
  // All index names are tried before any column, so an index named "a" wins over an earlier one
  // that merely covers a column "a".
  for (const auto& index : table.indexes)
    if (index.name == name) return &index;
  for (const auto& index : table.indexes)
    for (const auto& column : index.columns)
      if (column.column == name) return &index;
  return nullptr;
}

// An undeclared name passes through as given, so HasIndex and DropIndex can still reach an index
// that exists in the database alone.
std::string IndexName(const Table& table, const std::string& name) {
  const Index* index = FindIndex(table, name);
  return index ? index->name : name;
}

// `text` with the LIKE wildcards and the escape character escaped by "\".
std::string LikeEscaped(const std::string& text) {
  // Unescaped, the "_" in "fk_a" would match any character; here it becomes "fk\_a". The query has
  // to name the escape character with ESCAPE, since LIKE has none by default in SQLite.
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// NULL and integers both give an empty text. RenameIndex relies on this: an index made by a UNIQUE
// or PRIMARY KEY clause has NULL as its stored statement and so counts as not found.
std::string Text(const Value& v) {
  const auto* s = std::get_if<std::string>(&v);
  return s ? *s : "";
}

const char* kStoredSql = "SELECT sql FROM sqlite_master WHERE type = ? AND tbl_name = ? AND name = ?";

}  // namespace

const char* const kErrConstraintsNotImplemented =
    "constraints not implemented on sqlite, consider using migrations that leave foreign-key constraints out";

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
  // Each piece above ends with a comma, and the last comma becomes the closing parenthesis: "(`id`
  // integer,PRIMARY KEY (`id`)," ends as "(`id` integer,PRIMARY KEY (`id`))". This needs at least
  // one field in the declaration.
  sql.back() = ')';
  return sql;
}

std::vector<std::string> BuildIndexOptions(const std::vector<IndexColumn>& columns) {
  std::vector<std::string> out;
  for (const auto& c : columns) {
    // An expression goes in as written, because quoting would turn it into a column name.
    std::string option = c.expression.empty() ? Quote(c.column) : c.expression;
    if (!c.collate.empty()) option += " COLLATE " + c.collate;
    if (!c.sort.empty()) option += " " + c.sort;
    out.push_back(std::move(option));
  }
  return out;
}

std::string CreateIndexSql(const Table& table, const Index& index) {
  std::string sql = "CREATE ";
  if (!index.klass.empty()) sql += index.klass + " ";
  sql += "INDEX " + Quote(index.name);
  if (!index.type.empty()) sql += " USING " + index.type;
  sql += " ON " + Quote(table.name) + "(";
  const auto options = BuildIndexOptions(index.columns);
  for (std::size_t i = 0; i < options.size(); ++i) sql += (i ? "," : "") + options[i];
  sql += ")";
  if (!index.where.empty()) sql += " WHERE " + index.where;
  return sql;
}

utils::Status RunWithoutForeignKey(Connection& conn, const std::function<utils::Status()>& step) {
  auto rows = conn.Query("PRAGMA foreign_keys");
  // Only an integer 1 counts as on. When the setting cannot be read, the step runs with the
  // setting untouched.
  const bool on = rows && !rows->empty() && rows->front().front() == Value{std::int64_t{1}};
  if (!on) return step();
  if (auto off = Run(conn, "PRAGMA foreign_keys = OFF"); !off.ok()) return off;
  auto result = step();
  (void)conn.Exec("PRAGMA foreign_keys = ON");
  return result;
}

bool Migrator::Count(const std::string& sql, std::span<const Value> args) {
  auto rows = conn_.Query(sql, args);
  if (!rows || rows->empty()) return false;
  const auto* count = std::get_if<std::int64_t>(&rows->front().front());
  return count && *count > 0;
}

bool Migrator::HasTable(const std::string& table) {
  const Value args[] = {table};
  return Count("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?", args);
}

bool Migrator::HasColumn(const Table& table, const std::string& column) {
  const Value args[] = {table.name, column};
  return Count("SELECT count(*) FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE", args);
}

bool Migrator::HasIndex(const Table& table, const std::string& name) {
  const Value args[] = {"index", table.name, IndexName(table, name)};
  return Count("SELECT count(*) FROM sqlite_master WHERE type = ? AND tbl_name = ? AND name = ?", args);
}

bool Migrator::HasConstraint(const Table& table, const std::string& name) {
  // The stored statement keeps the quoting it was written with, so double-quoted, bare and
  // backtick forms are each tried. The space after the bare name keeps "fk_a" from matching
  // "fk_ab".
  const std::string n = LikeEscaped(name);
  const Value args[] = {"table", table.name, "%CONSTRAINT \"" + n + "\" %", "%CONSTRAINT " + n + " %",
                        "%CONSTRAINT `" + n + "`%"};
  return Count(
      "SELECT count(*) FROM sqlite_master WHERE type = ? AND tbl_name = ? AND (sql LIKE ? ESCAPE '\\' OR "
      "sql LIKE ? ESCAPE '\\' OR sql LIKE ? ESCAPE '\\')",
      args);
}

utils::Status Migrator::CreateTable(const Table& table) {
  // There is no IF NOT EXISTS, so an existing table is a failure. Nothing here opens a
  // transaction: when an index fails, the table and the indexes before it stay.
  if (auto created = Run(conn_, CreateTableSql(table)); !created.ok()) return created;
  for (const auto& index : table.indexes)
    if (auto created = Run(conn_, CreateIndexSql(table, index)); !created.ok()) return created;
  return {};
}

utils::Status Migrator::DropTable(std::span<const Table* const> tables) {
  return RunWithoutForeignKey(conn_, [&]() -> utils::Status {
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
      if (auto dropped = Run(conn_, "DROP TABLE IF EXISTS " + Quote((*it)->name)); !dropped.ok()) return dropped;
    return {};
  });
}

utils::Status Migrator::AddColumn(const Table& table, const std::string& column) {
  const Field* field = FindField(table, column);
  if (!field) return NotFound("failed to look up field with name: " + column);
  // SQLite refuses to add a UNIQUE column this way, so a field declared unique fails with the
  // engine's text.
  return Run(conn_, "ALTER TABLE " + Quote(table.name) + " ADD " + Quote(field->dbName) + " " + FullDataTypeOf(*field));
}

utils::Status Migrator::AlterColumn(const Table& table, const std::string& column) {
  const Field* field = FindField(table, column);
  if (!field) return NotFound("failed to alter field with name " + column);
  return Rebuild(table, column, field);
}

utils::Status Migrator::DropColumn(const Table& table, const std::string& column) {
  // Asking first makes a repeated drop succeed, where Rebuild would report a missing column.
  if (!HasColumn(table, column)) return {};
  return Rebuild(table, column, nullptr);
}

utils::Status Migrator::RenameColumn(const Table& table, const std::string& oldName, const std::string& newName) {
  return Run(conn_, "ALTER TABLE " + Quote(table.name) + " RENAME COLUMN " + Quote(oldName) + " TO " + Quote(newName));
}

utils::Status Migrator::CreateIndex(const Table& table, const std::string& name) {
  const Index* index = FindIndex(table, name);
  if (!index) return NotFound("failed to create index with name " + name);
  return Run(conn_, CreateIndexSql(table, *index));
}

utils::Status Migrator::RenameIndex(const Table& table, const std::string& oldName, const std::string& newName) {
  const Value args[] = {"index", table.name, IndexName(table, oldName)};
  auto rows = conn_.Query(kStoredSql, args);
  const std::string stored = rows && !rows->empty() ? Text(rows->front().front()) : "";
  if (stored.empty()) return NotFound("failed to find index with name " + oldName);
  // The name is the token after INDEX, quoted or bare (SQLite stores the
  // statement as "CREATE [UNIQUE] INDEX name ON ...", without IF NOT EXISTS
  // or a schema): the same text may stand as a column, a keyword or part of
  // one elsewhere in the statement.
  const auto tokens = SqlTokens(stored);
  // The kind is checked as well as the text, since TokenName strips quotes and a quoted "index"
  // would otherwise pass for the keyword.
  const auto keyword = std::find_if(tokens.begin(), tokens.end(), [&](const SqlToken& t) {
    return t.kind == SqlToken::Kind::Word && utils::EqualFold(TokenName(stored, t), "INDEX");
  });
  if (keyword == tokens.end() || std::next(keyword) == tokens.end())
    return NotFound("failed to find index with name " + oldName);
  const SqlToken& name = *std::next(keyword);
  std::string sql = stored;
  // Offsets into `stored` fit its copy as long as this is the only edit: "CREATE INDEX old ON
  // t(a)" becomes "CREATE INDEX `new` ON t(a)".
  sql.replace(name.begin, name.end - name.begin, Quote(newName));
  return Run(conn_, sql);
}

utils::Status Migrator::DropIndex(const Table& table, const std::string& name) {
  return Run(conn_, "DROP INDEX " + Quote(IndexName(table, name)));
}

utils::Status Migrator::CreateConstraint(const Table&, const std::string&) {
  return utils::Error{kErrConstraintsNotImplemented, utils::ErrorKind::NotSupported};
}

utils::Status Migrator::DropConstraint(const Table&, const std::string&) {
  return utils::Error{kErrConstraintsNotImplemented, utils::ErrorKind::NotSupported};
}

utils::Status Migrator::CreateView(const std::string&, const std::string&) {
  return utils::Error{"not implemented", utils::ErrorKind::NotSupported};
}

utils::Status Migrator::DropView(const std::string&) {
  return utils::Error{"not implemented", utils::ErrorKind::NotSupported};
}

std::string Migrator::CurrentDatabase() {
  auto rows = conn_.Query("PRAGMA database_list");
  if (!rows || rows->empty() || rows->front().size() < 2) return "";
  // Each row holds sequence number, name and file path, so the name is at position 1.
  return Text(rows->front()[1]);
}

// Everything is read and composed before the transaction begins, so an unknown table or column
// returns with nothing written.
utils::Status Migrator::Rebuild(const Table& table, const std::string& column, const Field* altered) {
  const Value stored[] = {"table", table.name, table.name};
  auto statement = conn_.Query(kStoredSql, stored);
  if (!statement) return statement.error();
  const std::string sql = statement->empty() ? "" : Text(statement->front().front());
  const auto definition = ParseCreateTable(sql);
  if (!definition) return utils::Error{"no such table: " + table.name, utils::ErrorKind::Store};
  const auto& parts = definition->parts;
  // Table constraints have no column name and are passed over.
  const auto part = std::find_if(parts.begin(), parts.end(), [&](const TableDefinition::Part& p) {
    return p.column && utils::EqualFold(*p.column, column);
  });
  if (part == parts.end()) return NotFound("no such column: " + column);

  // The stored statement under the new name, with the one column's
  // definition replaced or taken out (with the comma before it, or after it
  // when it comes first); every other column, constraint, comment and the
  // table options stay as stored.
  std::string next = "CREATE TABLE " + Quote(table.name + "__temp") + " ";
  // With "(a int, b int, c int)", dropping b cuts from the end of a to the end of b and leaves "(a
  // int, c int)". Dropping a cuts up to the start of b and leaves "(b int, c int)". An altered
  // column keeps its own span, so the commas around it stay.
  std::size_t cutFrom = part->begin, cutTo = part->end;
  if (!altered && part != parts.begin()) cutFrom = std::prev(part)->end;
  else if (!altered && std::next(part) != parts.end()) cutTo = std::next(part)->begin;
  next += sql.substr(definition->open, cutFrom - definition->open);
  if (altered) next += Quote(altered->dbName) + " " + FullDataTypeOf(*altered);
  next += sql.substr(cutTo);

  const Value name[] = {table.name};
  auto columns = conn_.Query("SELECT name FROM pragma_table_info(?)", name);
  if (!columns) return columns.error();
  // The same list of names serves both sides of the INSERT, so values are matched by name and not
  // by position.
  std::string copied;
  for (const auto& row : *columns) {
    const std::string existing = Text(row[0]);
    if (!altered && utils::EqualFold(existing, column)) continue;
    copied += (copied.empty() ? "" : ",") + Quote(existing);
  }

  // The table's own indexes, by their stored statements, but those on the
  // dropped column. Indexes that a UNIQUE or PRIMARY KEY clause makes come
  // back with the statement.
  auto indexes = conn_.Query(
      "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL", name);
  if (!indexes) return indexes.error();
  std::vector<std::string> recreate;
  for (const auto& row : *indexes) {
    const Value args[] = {row[0], altered ? "" : column};
    auto covered = conn_.Query("SELECT count(*) FROM pragma_index_info(?) WHERE name = ? COLLATE NOCASE", args);
    if (!covered) return covered.error();
    // A zero count keeps the index. One over several columns is left out as soon as the dropped
    // column is among them.
    if (!covered->empty() && covered->front().front() == Value{std::int64_t{0}}) recreate.push_back(Text(row[1]));
  }

  return RunWithoutForeignKey(conn_, [&]() -> utils::Status {
    if (auto begun = Run(conn_, "BEGIN"); !begun.ok()) return begun;
    auto steps = [&]() -> utils::Status {
      // The old table must go before the rename frees its name for the new one. The indexes follow
      // last, since their statements name the final table and their own names are taken until the
      // drop.
      const std::vector<std::string> statements = {
          next,
          "INSERT INTO " + Quote(table.name + "__temp") + "(" + copied + ") SELECT " + copied + " FROM " +
              Quote(table.name),
          "DROP TABLE " + Quote(table.name),
          "ALTER TABLE " + Quote(table.name + "__temp") + " RENAME TO " + Quote(table.name),
      };
      for (const auto& sql : statements)
        if (auto done = Run(conn_, sql); !done.ok()) return done;
      for (const auto& sql : recreate)
        if (auto done = Run(conn_, sql); !done.ok()) return done;
      // COMMIT belongs to the steps, so its failure also leads to the rollback below.
      return Run(conn_, "COMMIT");
    };
    auto result = steps();
    // The engine may have ended the transaction by itself, and a ROLLBACK without one is an error.
    // The caller gets the step's own failure either way.
    if (!result.ok() && conn_.InTransaction()) (void)conn_.Exec("ROLLBACK");
    return result;
  });
}

}  // namespace store
