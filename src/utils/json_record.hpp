#pragma once
// The JSON form of a record, declared once: each field's JSON key and where
// it lives in the C++ record. The account-server calls read and write
// records through it. A stored record (store/record.hpp) is one of these
// with its table beside it, so its columns and its JSON are declared
// together; a record that is never stored (a provider key) is this alone.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "utils/json.hpp"
#include "utils/result.hpp"
#include "utils/time.hpp"

namespace utils {

template <class R>
using Member =
    std::variant<std::int32_t R::*, std::int64_t R::*, std::uint32_t R::*, std::string R::*, Time R::*, NullTime R::*>;

template <class R>
struct JsonField {
  std::string key;
  Member<R> member;
};

template <class R>
struct JsonRecord {
  std::string name;  // what a decoding failure calls the record
  std::vector<JsonField<R>> fields;

  JsonRecord& Key(std::string key, Member<R> member) {
    fields.push_back({std::move(key), member});
    return *this;
  }
};

// Conversions of one field value, by its C++ type.
nlohmann::ordered_json ToJsonValue(std::int64_t v);
nlohmann::ordered_json ToJsonValue(const std::string& v);
nlohmann::ordered_json ToJsonValue(const Time& v);
nlohmann::ordered_json ToJsonValue(const NullTime& v);
// Each returns the name of the expected JSON type when `v` has another one;
// null leaves the field as it is.
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, std::int32_t& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, std::int64_t& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, std::uint32_t& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, std::string& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, Time& out);
std::optional<std::string> FromJsonValue(const nlohmann::ordered_json& v, NullTime& out);

// The JSON object of a record, keys in declaration order.
template <class R>
nlohmann::ordered_json ToJson(const JsonRecord<R>& record, const R& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& f : record.fields) out[f.key] = std::visit([&](auto m) { return ToJsonValue(r.*m); }, f.member);
  return out;
}

// Fills `r` from a JSON object; keys match without regard to letter case,
// unknown keys are ignored, a value of the wrong JSON type is an error.
template <class R>
Status FromJson(const JsonRecord<R>& record, const nlohmann::ordered_json& object, R& r) {
  if (!object.is_object())
    return Error{"json: cannot unmarshal " + std::string(object.type_name()) + " into a record of " + record.name,
                 ErrorKind::BadReply};
  for (const auto& f : record.fields) {
    const auto* v = FindMember(object, f.key);
    if (!v) continue;
    auto expected = std::visit([&](auto m) { return FromJsonValue(*v, r.*m); }, f.member);
    if (expected)
      return Error{"json: cannot unmarshal " + std::string(v->type_name()) + " into field \"" + f.key + "\" of type " +
                       *expected,
                   ErrorKind::BadReply};
  }
  return {};
}

}  // namespace utils
