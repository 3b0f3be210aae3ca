#pragma once
// A provider API key as the account server hands it out. It has no table:
// keys live only in memory and in the account server's JSON.
#include <cstdint>
#include <string>

#include "store/base_model.hpp"
#include "store/record.hpp"

namespace providers {

struct TransKey : store::BaseModel {
  std::string Channel;
  std::string AppId;
  std::string AppKey;
  std::int64_t Status = 0;
  std::int64_t CharacterUsage = 0;
  std::int64_t CharacterLimit = 0;
  std::string Comment;
};

// JSON only: the table part is empty.
const store::Record<TransKey>& TransKeyRecord();

}  // namespace providers
