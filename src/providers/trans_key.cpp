#include "providers/trans_key.hpp"

namespace providers {

const store::Record<TransKey>& TransKeyRecord() {
  using DT = store::DataType;
  static const store::Record<TransKey> kRecord = [] {
    auto r = store::WithBaseModel<TransKey>("");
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
  return kRecord;
}

}  // namespace providers
