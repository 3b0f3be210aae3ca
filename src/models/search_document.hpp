#pragma once
// A stored document of a user. The table is created with the others; nothing
// reads or writes it yet.
#include <string>

#include "models/base_model.hpp"
#include "models/record.hpp"

namespace models {

struct SearchDocument : BaseModel {
  std::string UserId;
  std::string Content;
};

const Record<SearchDocument>& SearchDocumentRecord();

}  // namespace models
