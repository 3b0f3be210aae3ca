#pragma once
// One translation charge waiting for settlement with the account server.
#include <cstdint>
#include <string>

#include "store/base_model.hpp"
#include "store/record.hpp"

namespace store {

// NOLINTBEGIN(readability-identifier-naming): members are the table's columns
struct BillLog : BaseModel {
  std::string App;           // application name sent by the desktop client
  std::string Channel;       // translation channel
  std::int32_t Delay = 0;    // translation time in milliseconds
  std::string From;          // source language code ("trans_from")
  std::int32_t Length = 0;   // characters charged
  std::string Origin;        // source text
  std::string Result;        // translation, or the failure text
  std::string Status;        // "success" or "failed"
  std::string To;            // target language code ("trans_to")
  std::string UserID;        // "userId"
  std::string ExtraSetting;  // "extraSetting"
};
// NOLINTEND(readability-identifier-naming)

const Record<BillLog>& BillLogRecord();

}  // namespace store
