#pragma once
// The common head of the stored records: id, the two times and the
// soft-delete pair.
#include <cstdint>

#include "utils/time.hpp"

namespace store {

// A time that may be absent; NULL in the store, {"Time","Valid"} in JSON.
struct NullTime {
  utils::Time Time;
  bool Valid = false;
  bool operator==(const NullTime&) const = default;
};

struct BaseModel {
  std::int32_t ID = 0;          // `id`, assigned by the store when 0 on insert
  utils::Time CreateAt;         // `add_time`, set on insert when zero
  utils::Time UpdateAt;         // `update_time`, set on insert when zero and on every update
  NullTime DeletedAt;           // `deleted_at`, NULL while the row is live
  std::uint32_t IsDeleted = 0;  // `is_deleted`, 0 live, 1 soft-deleted
};

}  // namespace store
