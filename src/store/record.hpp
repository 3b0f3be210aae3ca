#pragma once
// A record declares its table once: each field's column (name, type,
// constraint), its JSON key and where it lives in the C++ record. The store
// builds its SQL from the table part; the account-server calls use the JSON
// part. A record without a table name exists only as JSON.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/base_model.hpp"
#include "store/connection.hpp"
#include "store/schema.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace store {

// Time columns that the store fills itself.
enum class Stamp { None, Create, Update };

template <class R>
using Member = std::variant<std::int32_t R::*, std::int64_t R::*, std::uint32_t R::*, std::string R::*,
                            utils::Time R::*, NullTime R::*>;

template <class R>
struct Binding {
  std::string jsonKey;
  Member<R> member;
  Stamp stamp = Stamp::None;
};

template <class R>
struct Record {
  Table table;
  std::vector<Binding<R>> bindings;  // bindings[i] belongs to table.fields[i]

  Record& Column(Field field, std::string jsonKey, Member<R> member, Stamp stamp = Stamp::None) {
    table.fields.push_back(std::move(field));
    bindings.push_back({std::move(jsonKey), member, stamp});
    return *this;
  }
  // The index named "idx_<table>_<column>".
  Record& IndexOn(const std::string& column) {
    table.indexes.push_back({.name = "idx_" + table.name + "_" + column, .columns = {{.column = column}}});
    return *this;
  }
  Record& Index(std::string name, std::string column) {
    table.indexes.push_back({.name = std::move(name), .columns = {{.column = std::move(column)}}});
    return *this;
  }
};

// The head columns after the id: add_time, update_time, deleted_at, is_deleted.
template <class R>
void AddTimes(Record<R>& record) {
  using DT = DataType;
  record.Column({.dbName = "add_time", .dataType = DT::Time}, "create_at", &R::CreateAt, Stamp::Create)
      .Column({.dbName = "update_time", .dataType = DT::Time}, "update_at", &R::UpdateAt, Stamp::Update)
      .Column({.dbName = "deleted_at", .dataType = DT::Time}, "deleted_at", &R::DeletedAt)
      .Column({.dbName = "is_deleted", .dataType = DT::Uint, .defaultValue = "0"}, "is_deleted", &R::IsDeleted)
      .IndexOn("deleted_at");
}

// The whole head of a record with a 32-bit id assigned by the store.
template <class R>
Record<R> WithBaseModel(const std::string& table) {
  Record<R> record;
  record.table.name = table;
  record.table.primaryKeys = {"id"};
  record.Column({.dbName = "id", .dataType = DataType::Int, .primaryKey = true, .autoIncrement = true}, "id", &R::ID);
  AddTimes(record);
  return record;
}

// Conversions of one field value, by its C++ type.
Value ToValue(std::int64_t v);
Value ToValue(const std::string& v);
Value ToValue(const utils::Time& v);
Value ToValue(const NullTime& v);
utils::Status FromValue(const Value& v, std::int32_t& out);
utils::Status FromValue(const Value& v, std::int64_t& out);
utils::Status FromValue(const Value& v, std::uint32_t& out);
utils::Status FromValue(const Value& v, std::string& out);
utils::Status FromValue(const Value& v, utils::Time& out);
utils::Status FromValue(const Value& v, NullTime& out);
nlohmann::ordered_json ToJsonValue(std::int64_t v);
nlohmann::ordered_json ToJsonValue(const std::string& v);
nlohmann::ordered_json ToJsonValue(const utils::Time& v);
nlohmann::ordered_json ToJsonValue(const NullTime& v);
// Each returns the name of the expected JSON type when `v` has another one;
// null leaves the field as it is.
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, std::int32_t& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, std::int64_t& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, std::uint32_t& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, std::string& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, utils::Time& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, NullTime& out);

template <class R>
Value ColumnValue(const R& r, const Binding<R>& b) {
  return std::visit([&](auto m) { return ToValue(r.*m); }, b.member);
}

template <class R>
utils::Status SetColumn(R& r, const Binding<R>& b, const Value& v) {
  return std::visit([&](auto m) { return FromValue(v, r.*m); }, b.member);
}

// The JSON object of a record, keys in declaration order.
template <class R>
nlohmann::ordered_json ToJson(const Record<R>& record, const R& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& b : record.bindings)
    out[b.jsonKey] = std::visit([&](auto m) { return ToJsonValue(r.*m); }, b.member);
  return out;
}

// Fills `r` from a JSON object; keys match without regard to letter case,
// unknown keys are ignored, a value of the wrong JSON type is an error.
template <class R>
utils::Status FromJson(const Record<R>& record, const nlohmann::ordered_json& object, R& r) {
  if (!object.is_object())
    return utils::Error{
        "json: cannot unmarshal " + std::string(object.type_name()) + " into a record of " + record.table.name,
        utils::ErrorKind::BadReply};
  for (const auto& b : record.bindings) {
    const auto* v = utils::FindMember(object, b.jsonKey);
    if (!v) continue;
    auto expected = std::visit([&](auto m) { return FromJsonValue(*v, r.*m); }, b.member);
    if (expected)
      return utils::Error{"json: cannot unmarshal " + std::string(v->type_name()) + " into field \"" + b.jsonKey +
                              "\" of type " + *expected,
                          utils::ErrorKind::BadReply};
  }
  return {};
}

}  // namespace store
