#pragma once
// A stored document of a user. The table is created with the others; nothing
// reads or writes it yet.
#include <string>

#include "store/base_model.hpp"
#include "store/record.hpp"

namespace store {

// NOLINTBEGIN(readability-identifier-naming): members are the table's columns
struct SearchDocument : BaseModel {
  std::string UserId;
  std::string Content;
};
// NOLINTEND(readability-identifier-naming)

const Record<SearchDocument>& SearchDocumentRecord();

}  // namespace store
