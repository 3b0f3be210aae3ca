#pragma once
// What the dialect needs to know of a record's table: its columns with their
// types and constraints, the primary key and the indexes. Each record builds
// this once; the migrator reads a table's target layout from it.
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
  bool unique = false;
  std::optional<std::string> defaultValue;  // literal text, "0"
};

// One indexed column: an expression instead of the column when given, then
// the collation and the sort order ("DESC") when given.
struct IndexColumn {
  std::string column;
  std::string expression;
  std::string collate;
  std::string sort;
};

struct Index {
  std::string name;
  std::vector<IndexColumn> columns;
  std::string klass;  // "UNIQUE", or empty
  std::string type;   // written after USING when given
  std::string where;  // the condition of a partial index
};

struct Table {
  std::string name;
  std::vector<Field> fields;  // in declaration order
  std::vector<std::string> primaryKeys;
  std::vector<Index> indexes;
};

}  // namespace store
