/*
 * Reads one log section over built-in defaults: ReadLoggerConfig starts from the defaults, and the
 * two helpers overwrite a field only when the section holds a usable value for it.
 */
#include "config/logger_config.hpp"

#include "config/merge.hpp"
#include "config/options.hpp"

namespace config {
namespace {

using nlohmann::ordered_json;

utils::Status ReadText(const ordered_json& section, const char* key, std::string& out) {
  const auto* v = FindKey(section, key);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return utils::Error{std::string(key) + " must be a text", utils::ErrorKind::InvalidInput};
  if (!v->get_ref<const std::string&>().empty()) out = v->get<std::string>();
  return {};
}

utils::Status ReadCount(const ordered_json& section, const char* key, std::int64_t& out) {
  const auto* v = FindKey(section, key);
  if (!v || v->is_null()) return {};
  if (!v->is_number_integer() && !v->is_number_unsigned())
    return utils::Error{std::string(key) + " must be a whole number", utils::ErrorKind::InvalidInput};
  // A number above the signed 64-bit range turns negative in this conversion, so it is refused
  // too; 0 leaves `out` alone.
  if (auto n = v->get<std::int64_t>(); n != 0) {
    if (n < 0) return utils::Error{std::string(key) + " must not be negative", utils::ErrorKind::InvalidInput};
    out = n;
  }
  return {};
}

}  // namespace

utils::Result<LoggerConfig> ReadLoggerConfig(const ordered_json& section, const std::string& defaultFilename) {
  LoggerConfig c;
  c.filename = defaultFilename;
  if (!section.is_object() || section.empty()) return c;
  if (const auto* v = FindKey(section, "output_json"); v && !v->is_null()) {
    if (v->is_boolean()) c.outputJson = v->get<bool>();
    else if (v->is_string()) c.outputJson = ParseBool(v->get<std::string>());
    else return utils::Error{"output_json must be a boolean", utils::ErrorKind::InvalidInput};
  }
  // The braced list runs all four reads from left to right before the loop looks at them, so with
  // several bad values the error is the first in this order, and the partly filled `c` is dropped.
  for (const auto& read : {ReadText(section, "level", c.level), ReadText(section, "filename", c.filename),
                           ReadCount(section, "max_size", c.maxSize), ReadCount(section, "max_age", c.maxAge)})
    if (!read.ok()) return read.error();
  return c;
}

}  // namespace config
