/*
 * Describes a provider key's JSON keys through the same record type that stored tables use,
 * leaving the table without a name.
 */
#include "models/trans_key.hpp"

namespace models {

const Record<TransKey>& TransKeyRecord() {
  using DT = db::DataType;
  static const Record<TransKey> record = [] {
    auto r = WithBaseModel<TransKey>("");
    // WithBaseModel has just added an index on deleted_at, named "idx__deleted_at" because the
    // table name is empty; it is removed since no table exists to carry it.
    r.table.indexes.clear();
    r.Column({.dbName = "channel"}, "channel", &TransKey::Channel)
        .Column({.dbName = "app_id"}, "app_id", &TransKey::AppId)
        .Column({.dbName = "app_key"}, "app_key", &TransKey::AppKey)
        .Column({.dbName = "status", .dataType = DT::Int}, "status", &TransKey::Status)
        .Column({.dbName = "character_usage", .dataType = DT::Int}, "character_usage", &TransKey::CharacterUsage)
        .Column({.dbName = "character_limit", .dataType = DT::Int}, "character_limit", &TransKey::CharacterLimit)
        .Column({.dbName = "comment"}, "comment", &TransKey::Comment);
    return r;
  }();
  return record;
}

}  // namespace models
