#pragma once
// A stored record declares its table once: each field's column (name, type,
// constraint) beside its JSON key and where it lives in the C++ record. It
// is the record's JSON form (utils/json_record.hpp, which the account-server
// calls use) with the table added: the store builds its SQL from the table
// part; fields[i] and stamps[i] belong to table.fields[i].
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "store/base_model.hpp"
#include "store/connection.hpp"
#include "store/schema.hpp"
#include "utils/json_record.hpp"
#include "utils/result.hpp"

namespace store {

// Time columns that the store fills itself.
enum class Stamp { None, Create, Update };

template <class R>
struct Record : utils::JsonRecord<R> {
  Table table;
  std::vector<Stamp> stamps;

  // `tableName` names the table and the record in decoding failures.
  explicit Record(const std::string& tableName) {
    table.name = tableName;
    this->name = tableName;
  }
  Record& Column(Field field, std::string jsonKey, utils::Member<R> member, Stamp stamp = Stamp::None) {
    table.fields.push_back(std::move(field));
    this->fields.push_back({std::move(jsonKey), member});
    stamps.push_back(stamp);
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
  Record<R> record(table);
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
template <class R>
Value ColumnValue(const R& r, const utils::JsonField<R>& f) {
  return std::visit([&](auto m) { return ToValue(r.*m); }, f.member);
}

template <class R>
utils::Status SetColumn(R& r, const utils::JsonField<R>& f, const Value& v) {
  return std::visit([&](auto m) { return FromValue(v, r.*m); }, f.member);
}

}  // namespace store
