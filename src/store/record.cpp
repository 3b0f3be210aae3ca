#include "store/record.hpp"

#include <limits>

namespace store {
namespace {

using json = nlohmann::ordered_json;

template <class T>
utils::Status IntFromValue(const Value& v, T& out) {
  if (std::holds_alternative<std::nullptr_t>(v)) {
    out = 0;
    return {};
  }
  const auto* n = std::get_if<std::int64_t>(&v);
  if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max())
    return utils::Error{"stored value is not an integer of the column's range", utils::ErrorKind::Store};
  out = static_cast<T>(*n);
  return {};
}

template <class T>
std::optional<std::string> IntFromJson(const json& v, T& out, const char* name) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_integer()) {
    if constexpr (std::is_unsigned_v<T>) {
      if (!v.is_number_unsigned()) return name;
      const auto n = v.get<std::uint64_t>();
      if (n > std::numeric_limits<T>::max()) return name;
      out = static_cast<T>(n);
    } else {
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return name;
      const auto n = v.get<std::int64_t>();
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return name;
      out = static_cast<T>(n);
    }
    return std::nullopt;
  }
  return name;
}

}  // namespace

Value ToValue(std::int64_t v) { return v; }
Value ToValue(const std::string& v) { return v; }
Value ToValue(const utils::Time& v) { return utils::FormatStored(v); }
Value ToValue(const NullTime& v) { return v.Valid ? Value{utils::FormatStored(v.Time)} : Value{nullptr}; }

utils::Status FromValue(const Value& v, std::int32_t& out) { return IntFromValue(v, out); }
utils::Status FromValue(const Value& v, std::int64_t& out) { return IntFromValue(v, out); }
utils::Status FromValue(const Value& v, std::uint32_t& out) { return IntFromValue(v, out); }
utils::Status FromValue(const Value& v, std::string& out) {
  if (const auto* s = std::get_if<std::string>(&v)) out = *s;
  else if (const auto* n = std::get_if<std::int64_t>(&v)) out = std::to_string(*n);
  else out.clear();
  return {};
}
utils::Status FromValue(const Value& v, utils::Time& out) {
  if (std::holds_alternative<std::nullptr_t>(v)) {
    out = {};
    return {};
  }
  const auto* s = std::get_if<std::string>(&v);
  auto t = s ? utils::ParseTime(*s) : std::nullopt;
  if (!t) return utils::Error{"stored value is not a time", utils::ErrorKind::Store};
  out = *t;
  return {};
}
utils::Status FromValue(const Value& v, NullTime& out) {
  out = {};
  if (std::holds_alternative<std::nullptr_t>(v)) return {};
  out.Valid = true;
  return FromValue(v, out.Time);
}

json ToJsonValue(std::int64_t v) { return v; }
json ToJsonValue(const std::string& v) { return v; }
json ToJsonValue(const utils::Time& v) { return utils::FormatRFC3339(v); }
json ToJsonValue(const NullTime& v) {
  json out = json::object();
  out["Time"] = utils::FormatRFC3339(v.Time);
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
std::optional<std::string> FromJsonValue(const json& v, utils::Time& out) {
  if (v.is_null()) return std::nullopt;
  auto t = v.is_string() ? utils::ParseTime(v.get_ref<const std::string&>()) : std::nullopt;
  if (!t) return "time (RFC 3339 text)";
  out = *t;
  return std::nullopt;
}
std::optional<std::string> FromJsonValue(const json& v, NullTime& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) return "object {\"Time\",\"Valid\"}";
  if (const auto* t = utils::FindMember(v, "Time"))
    if (auto expected = FromJsonValue(*t, out.Time)) return expected;
  if (const auto* valid = utils::FindMember(v, "Valid"); valid && !valid->is_null()) {
    if (!valid->is_boolean()) return "bool";
    out.Valid = valid->get<bool>();
  }
  return std::nullopt;
}

}  // namespace store
