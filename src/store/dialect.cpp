/*
 * Builds the pieces of SQL text that depend on SQLite for callers to join and run; SavePoint and
 * RollbackTo alone run what they build. Identifiers go through QuoteTo, whereas declared types,
 * default values and FOR expressions are copied in as written and so have to be valid SQL already.
 * Column types pass from DataTypeOf to FullDataTypeOf, which the migrator uses for new and altered
 * columns alike.
 */
#include "store/dialect.hpp"

#include <cctype>

#include <fmt/format.h>

namespace store {
namespace {

// A type written on a field as one of the abstract names counts as that type.
std::optional<DataType> AbstractName(std::string_view type) {
  // Names match exactly, in lower case: "int" becomes the abstract type, while "INT" or
  // "varchar(20)" goes into the column definition unchanged.
  if (type == "bool") return DataType::Bool;
  if (type == "int") return DataType::Int;
  if (type == "uint") return DataType::Uint;
  if (type == "float") return DataType::Float;
  if (type == "string") return DataType::String;
  if (type == "time") return DataType::Time;
  if (type == "bytes") return DataType::Bytes;
  return std::nullopt;
}

}  // namespace

const char* Name() { return "sqlite"; }

void QuoteTo(std::string& out, std::string_view name) {
  std::size_t start = 0;
  while (true) {
    // For "main.users" the first pass finds the point at 4 and quotes characters 0 to 3; start is
    // then 5, no point is left, and the second pass quotes the rest and returns.
    const auto point = name.find('.', start);
    out += '`';
    for (char c : name.substr(start, point == std::string_view::npos ? std::string_view::npos : point - start)) {
      if (c == '`') out += '`';
      out += c;
    }
    out += '`';
    if (point == std::string_view::npos) return;
    out += '.';
    start = point + 1;
  }
}

std::string Quote(std::string_view name) {
  std::string out;
  QuoteTo(out, name);
  return out;
}

std::string DataTypeOf(const Field& field) {
  DataType type = field.dataType;
  if (!field.type.empty()) {
    auto abstract = AbstractName(field.type);
    if (!abstract) return field.type;
    type = *abstract;
  }
  switch (type) {
    case DataType::Bool:
      return "numeric";
    case DataType::Int:
    case DataType::Uint:
      // A primary key field gets plain "integer" because CreateTableSql writes the PRIMARY KEY
      // clause from table.primaryKeys, and SQLite refuses a table with two such clauses.
      return field.autoIncrement && !field.primaryKey ? "integer PRIMARY KEY AUTOINCREMENT" : "integer";
    case DataType::Float:
      return "real";
    case DataType::String:
      return "text";
    case DataType::Time:
      return "datetime";
    case DataType::Bytes:
      return "blob";
  }
  return "text";
}

std::string FullDataTypeOf(const Field& field) {
  std::string out = DataTypeOf(field);
  if (field.notNull) out += " NOT NULL";
  if (field.unique) out += " UNIQUE";
  if (field.defaultValue) out += " DEFAULT " + *field.defaultValue;
  return out;
}

std::string DefaultValueOf(const Field& field) { return field.autoIncrement ? "NULL" : "DEFAULT"; }

std::string Explain(std::string_view sql, std::span<const Value> values) {
  std::string out;
  std::size_t next = 0;
  char quote = 0;  // the quote character of the text being copied, if any
  for (char c : sql) {
    if (quote) {
      // A doubled quote inside the text closes it and opens it again at once, so it needs no case
      // of its own.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '?' && next < values.size()) {
      // Values are used up in order and not scanned again, so a "?" inside one stays. With 5 as
      // the only value, "a = ? AND b = '?' AND c = ?" becomes "a = 5 AND b = '?' AND c = ?".
      const auto& v = values[next++];
      if (std::holds_alternative<std::nullptr_t>(v)) out += "NULL";
      else if (const auto* n = std::get_if<std::int64_t>(&v)) out += std::to_string(*n);
      else {
        out += '"';
        for (char t : std::get<std::string>(v)) out += t == '"' ? std::string("\"\"") : std::string(1, t);
        out += '"';
      }
      continue;
    }
    out += c;
  }
  return out;
}

std::string BuildInsert(std::string_view table, std::string_view modifier) {
  std::string out = "INSERT ";
  if (!modifier.empty()) out.append(modifier).append(" ");
  out += "INTO ";
  QuoteTo(out, table);
  return out;
}

// A limit of 0 or less means no limit, not zero rows; an offset of 0 or less is left out.
std::string BuildLimit(std::int64_t limit, std::int64_t offset) {
  std::string out;
  if (limit > 0) out = fmt::format("LIMIT {}", limit);
  if (offset > 0) out += fmt::format("{}{}OFFSET {}", out.empty() ? "LIMIT -1" : "", " ", offset);
  return out;
}

std::string BuildFor(std::string_view expression) {
  // Compared upper-cased with blanks collapsed: "update", "No  Key Update".
  std::string words;
  for (char c : expression) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // The blank after the name lets "update nowait" match but not a longer word such as "UPDATES".
  for (std::string_view lock : {"UPDATE", "SHARE", "NO KEY UPDATE", "KEY SHARE"})
    if (words == lock || words.starts_with(std::string(lock) + " ")) return "";
  return "FOR " + std::string(expression);
}

void SavePoint(Connection& conn, std::string_view name) { (void)conn.Exec("SAVEPOINT " + Quote(name)); }

// The savepoint stays open afterwards, so the same name can be rolled back to again.
void RollbackTo(Connection& conn, std::string_view name) { (void)conn.Exec("ROLLBACK TO SAVEPOINT " + Quote(name)); }

}  // namespace store
