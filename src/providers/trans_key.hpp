#pragma once
// A provider API key as the account server hands it out. It has no table:
// keys live only in memory and in the account server's JSON, whose head
// (id, the two times, the soft-delete pair) is that of the stored records.
#include <cstdint>
#include <string>

#include "utils/json_record.hpp"
#include "utils/time.hpp"

namespace providers {

// NOLINTBEGIN(readability-identifier-naming): members are the key document's fields
struct TransKey {
  std::int32_t ID = 0;
  utils::Time CreateAt;
  utils::Time UpdateAt;
  utils::NullTime DeletedAt;
  std::uint32_t IsDeleted = 0;
  std::string Channel;
  std::string AppId;
  std::string AppKey;
  std::int64_t Status = 0;
  std::int64_t CharacterUsage = 0;
  std::int64_t CharacterLimit = 0;
  std::string Comment;
};
// NOLINTEND(readability-identifier-naming)

// Its JSON form.
const utils::JsonRecord<TransKey>& TransKeyRecord();

}  // namespace providers
