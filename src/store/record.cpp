/*
 * Converts record fields to and from the values the store binds and reads, with the overload
 * chosen by the field's C++ type. NULL reads as zero, an empty text or an unset time, while a
 * value that does not fit is a Store error.
 */
#include "store/record.hpp"

#include <limits>

namespace store {
namespace {

template <class T>
utils::Status IntFromValue(const Value& v, T& out) {
  if (std::holds_alternative<std::nullptr_t>(v)) {
    out = 0;
    return {};
  }
  const auto* n = std::get_if<std::int64_t>(&v);
  // The range check precedes the cast, which would otherwise wrap: for a 32-bit unsigned field
  // 4294967295 passes, while 4294967296 and -1 fail and leave `out` untouched.
  if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max())
    return utils::Error{"stored value is not an integer of the column's range", utils::ErrorKind::Store};
  out = static_cast<T>(*n);
  return {};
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
  // Set before parsing, so `out` is meaningful only when the status is ok.
  out.Valid = true;
  return FromValue(v, out.Time);
}

}  // namespace store
