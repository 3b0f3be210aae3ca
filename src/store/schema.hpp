#pragma once
// What the dialect needs to know of a record's table: its columns with their
// types and constraints, the primary key and the indexes. Each record builds
// this once.
#include <optional>
#include <string>
#include <vector>

namespace store {

// The abstract type of a field, from which the column type follows.
enum class DataType { Bool, Int, Uint, Float, String, Time, Bytes };

struct Field {
  std::string dbName;  // column name
  DataType dataType = DataType::String;
  std::string type;  // a type written out on the field ("varchar(50)"); empty: from dataType
  bool primaryKey = false;
  bool autoIncrement = false;
  bool notNull = false;
  std::optional<std::string> defaultValue;  // literal text, "0"
};

struct Index {
  std::string name;
  std::string column;
};

struct Table {
  std::string name;
  std::vector<Field> fields;  // in declaration order
  std::vector<std::string> primaryKeys;
  std::vector<Index> indexes;
};

}  // namespace store
