// Merges two arbitrary configuration documents (the input split at its first
// line feed), then looks keys up in the result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/merge.hpp"
#include "utils/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  auto def = utils::ParseJson(input.substr(0, split));
  auto env = utils::ParseJson(split == std::string_view::npos ? "{}" : input.substr(split + 1));
  if (!def || !env) return 0;
  config::MergeDocuments(*def, *env);
  for (const char* key : {"http", "HTTP", "logger", "core_logger", "static"}) (void)config::FindKey(*def, key);
  (void)def->dump();
  return 0;
}
