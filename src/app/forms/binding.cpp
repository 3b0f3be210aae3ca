#include "app/forms/binding.hpp"

#include <cctype>

#include <fmt/format.h>

#include "utils/encrypt/base64.hpp"
#include "utils/json.hpp"

namespace app::forms {

std::string ValidationMessage(const FieldError& e) {
  return fmt::format("Key: '{}' Error:Field validation for '{}' failed on the '{}' tag", e.path, e.field, e.tag);
}

std::string BindError::Text() const {
  if (!decodeError.empty()) return decodeError;
  std::string out;
  for (const auto& f : fields) out += (out.empty() ? "" : "\n") + ValidationMessage(f);
  return out;
}

namespace detail {
namespace {

// The name Go gives a JSON value's kind in its decoding errors.
const char* Kind(const json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

}  // namespace

std::optional<std::string> DecodeText(const json& v, std::string& out) {
  if (!v.is_string()) return "string";
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> DecodeFlag(const json& v, bool& out) {
  if (!v.is_boolean()) return "bool";
  out = v.get<bool>();
  return std::nullopt;
}

std::optional<std::string> DecodeInteger(const json& v, std::int64_t& out) {
  if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) return "int";
  out = v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> DecodeTexts(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return "[]string";
  out.clear();
  for (const auto& e : v) {
    if (e.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!e.is_string()) return "string";
    out.push_back(e.get<std::string>());
  }
  return std::nullopt;
}

std::optional<std::string> DecodeMessages(const json& v, std::vector<providers::TransMsg>& out) {
  if (!v.is_array()) return "[]models.TransMsg";
  out.clear();
  for (const auto& e : v) {
    providers::TransMsg msg;
    if (!e.is_null()) {
      if (!e.is_object()) return "models.TransMsg";
      if (const auto* t = utils::FindMember(e, "text"); t && !t->is_null()) {
        if (auto type = DecodeText(*t, msg.Text)) return type;
      }
      if (const auto* t = utils::FindMember(e, "type"); t && !t->is_null()) {
        if (auto type = DecodeInteger(*t, msg.Type)) return type;
      }
    }
    out.push_back(std::move(msg));
  }
  return std::nullopt;
}

std::optional<std::string> DecodeBytes(const json& v, std::string& out) {
  if (!v.is_string()) return "[]uint8";
  auto bytes = utils::encrypt::Base64DecodeStandard(v.get_ref<const std::string&>());
  if (!bytes) return std::string("illegal base64 data");
  out = std::move(*bytes);
  return std::nullopt;
}

utils::Result<json> ParseBody(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return utils::Error{"EOF", utils::ErrorKind::InvalidInput};
  auto doc = utils::ParseJson(body, 128, utils::ValueLimitFor(body.size()));
  if (!doc) return utils::Error{doc.error().message, utils::ErrorKind::InvalidInput};
  return doc;
}

std::string TypeError(const json& v, const std::string& form, const std::string& key, const std::string& type) {
  return fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}", Kind(v), form, key, type);
}

std::string RootError(const json& doc, const std::string& form) {
  return fmt::format("json: cannot unmarshal {} into Go value of type forms.{}", Kind(doc), form);
}

std::optional<std::string> CheckExtension(const std::string& value) {
  for (unsigned char c : value)
    if (!std::isalnum(c)) return "alphanum";
  if (value.size() > 16) return "max";
  return std::nullopt;
}

}  // namespace detail
}  // namespace app::forms
