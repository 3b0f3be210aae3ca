/*
 * Lays one JSON configuration document over another in place, matching keys without regard to
 * letter case at each level of nested objects.
 */
#include "config/merge.hpp"

#include <algorithm>

#include "utils/json.hpp"
#include "utils/strings.hpp"

namespace config {
namespace {

// The pointer goes into `object`, whose members lie in a vector, so adding a key may invalidate
// it; MergeDocuments adds one only when nothing was found.
nlohmann::ordered_json* FindKeyMutable(nlohmann::ordered_json& object, std::string_view key) {
  for (auto& [k, v] : object.items())
    if (utils::EqualFold(k, key)) return &v;
  return nullptr;
}

}  // namespace

const nlohmann::ordered_json* FindKey(const nlohmann::ordered_json& object, std::string_view key) {
  return utils::FindMemberIgnoringCase(object, key);
}

void MergeDocuments(nlohmann::ordered_json& def, const nlohmann::ordered_json& env) {
  if (!def.is_object() || !env.is_object()) return;
  for (const auto& [key, value] : env.items()) {
    auto* target = FindKeyMutable(def, key);
    if (!target) {
      def[key] = value;
    } else if (target->is_object() && value.is_object()) {
      MergeDocuments(*target, value);
    } else {
      *target = value;
    }
  }
}

}  // namespace config
