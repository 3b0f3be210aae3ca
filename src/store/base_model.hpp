#pragma once
// The common head of the stored records: id, the two times and the
// soft-delete pair.
#include <cstdint>

#include "utils/time.hpp"

namespace store {

using utils::NullTime;  // NULL in the store

// NOLINTBEGIN(readability-identifier-naming): members are the table's columns
struct BaseModel {
  std::int32_t ID = 0;          // `id`, assigned by the store when 0 on insert
  utils::Time CreateAt;         // `add_time`, set on insert when zero
  utils::Time UpdateAt;         // `update_time`, set on insert when zero and on every update
  NullTime DeletedAt;           // `deleted_at`, NULL while the row is live
  std::uint32_t IsDeleted = 0;  // `is_deleted`, 0 live, 1 soft-deleted
};
// NOLINTEND(readability-identifier-naming)

}  // namespace store
