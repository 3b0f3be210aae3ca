#include "store/dialect.hpp"

#include <fmt/format.h>

namespace store {
namespace {

// A type written on a field as one of the abstract names counts as that type.
std::optional<DataType> AbstractName(std::string_view type) {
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
    const auto point = name.find('.', start);
    out += '`';
    out += name.substr(start, point == std::string_view::npos ? std::string_view::npos : point - start);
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
  if (field.defaultValue) out += " DEFAULT " + *field.defaultValue;
  return out;
}

std::string BuildLimit(std::int64_t limit, std::int64_t offset) {
  std::string out;
  if (limit > 0) out = fmt::format("LIMIT {}", limit);
  if (offset > 0) out += fmt::format("{}{}OFFSET {}", out.empty() ? "LIMIT -1" : "", " ", offset);
  return out;
}

}  // namespace store
