#pragma once
// Merging of the environment configuration document into the default one.
#include <nlohmann/json.hpp>

namespace config {

// For each key of `env`, finds the key of `def` with the same name compared
// without regard to letter case: two objects merge recursively, otherwise the
// env value replaces the default value under the default's spelling of the
// key; keys only in `env` are added.
void MergeDocuments(nlohmann::ordered_json& def, const nlohmann::ordered_json& env);

// The member of `object` whose key equals `key` without regard to letter
// case, or nullptr.
const nlohmann::ordered_json* FindKey(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace config
