/*
 * Keeps header fields in a plain vector searched from the front, so a name added twice stays as
 * two fields.
 */
#include "http/message.hpp"

#include <algorithm>

#include "utils/strings.hpp"

namespace http {

std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (utils::EqualFold(k, name)) return v;
  return "";
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return utils::EqualFold(f.first, name); });
}

// The new field goes to the end, not to the old one's place. `name` must not view a field stored
// here, since Del would destroy it before Add copies it.
void Headers::Set(std::string_view name, std::string value) {
  Del(name);
  Add(name, std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return utils::EqualFold(f.first, name); });
}

}  // namespace http
