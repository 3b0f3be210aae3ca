/*
 * Converts single field values between C++ and JSON, with the overload picked by the member's type
 * when ToJson or FromJson visits a field. Reading answers nullopt for success or the name of the
 * expected type, which FromJson puts into its error text. The integer readers share one
 * range-checked template, and NullTime goes through the Time reader for its inner member.
 */
#include "utils/json_record.hpp"

#include <limits>

namespace utils {
namespace {

using json = nlohmann::ordered_json;

template <class T>
std::optional<std::string> IntFromJson(const json& v, T& out, const char* name) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_integer()) {
    if constexpr (std::is_unsigned_v<T>) {
      // The parser stores a negative number as signed, so -1 is refused here.
      if (!v.is_number_unsigned()) return name;
      const auto n = v.get<std::uint64_t>();
      if (n > std::numeric_limits<T>::max()) return name;
      out = static_cast<T>(n);
    } else {
      // Compared as unsigned first: 9223372036854775808 read as int64 would wrap to a negative
      // number and pass the range test below.
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return name;
      const auto n = v.get<std::int64_t>();
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return name;
      out = static_cast<T>(n);
    }
    return std::nullopt;
  }
  // Fractions land here too, even whole ones such as 1.0.
  return name;
}

}  // namespace

// Also serves the 32-bit fields, which widen to int64 without loss.
json ToJsonValue(std::int64_t v) { return v; }
json ToJsonValue(const std::string& v) { return v; }
json ToJsonValue(const Time& v) { return FormatRFC3339(v); }
json ToJsonValue(const NullTime& v) {
  json out = json::object();
  out["Time"] = FormatRFC3339(v.Time);
  out["Valid"] = v.Valid;
  return out;
}

std::optional<std::string> FromJsonValue(const json& v, std::int32_t& out) { return IntFromJson(v, out, "int32"); }
std::optional<std::string> FromJsonValue(const json& v, std::int64_t& out) { return IntFromJson(v, out, "int"); }
std::optional<std::string> FromJsonValue(const json& v, std::uint32_t& out) { return IntFromJson(v, out, "uint"); }
std::optional<std::string> FromJsonValue(const json& v, std::string& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return "string";
  out = v.get<std::string>();
  return std::nullopt;
}
std::optional<std::string> FromJsonValue(const json& v, Time& out) {
  if (v.is_null()) return std::nullopt;
  auto t = v.is_string() ? ParseTime(v.get_ref<const std::string&>()) : std::nullopt;
  if (!t) return "time (RFC 3339 text)";
  out = *t;
  return std::nullopt;
}
std::optional<std::string> FromJsonValue(const json& v, NullTime& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) return "object {\"Time\",\"Valid\"}";
  // A missing or null member keeps its half of out: {"Time":null,"Valid":true} sets Valid alone.
  if (const auto* t = FindMember(v, "Time"))
    if (auto expected = FromJsonValue(*t, out.Time)) return expected;
  if (const auto* valid = FindMember(v, "Valid"); valid && !valid->is_null()) {
    if (!valid->is_boolean()) return "bool";
    out.Valid = valid->get<bool>();
  }
  return std::nullopt;
}

}  // namespace utils
