#include "providers/trans_key.hpp"

namespace providers {

const utils::JsonRecord<TransKey>& TransKeyRecord() {
  static const utils::JsonRecord<TransKey> kRecord = [] {
    utils::JsonRecord<TransKey> r;
    r.Key("id", &TransKey::ID)
        .Key("create_at", &TransKey::CreateAt)
        .Key("update_at", &TransKey::UpdateAt)
        .Key("deleted_at", &TransKey::DeletedAt)
        .Key("is_deleted", &TransKey::IsDeleted)
        .Key("channel", &TransKey::Channel)
        .Key("app_id", &TransKey::AppId)
        .Key("app_key", &TransKey::AppKey)
        .Key("status", &TransKey::Status)
        .Key("character_usage", &TransKey::CharacterUsage)
        .Key("character_limit", &TransKey::CharacterLimit)
        .Key("comment", &TransKey::Comment);
    return r;
  }();
  return kRecord;
}

}  // namespace providers
