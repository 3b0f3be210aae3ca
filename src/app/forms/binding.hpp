#pragma once
// Request binding: a request record lists its fields once (Go-style field
// name, JSON key, type, rule) and Bind turns a JSON body into the record or
// into the reason it was refused.
//
// Decoding: keys match without regard to letter case, unknown keys are
// ignored, a value of the wrong JSON type fails, byte fields are standard
// Base64 texts. Rule "required": a text non-empty, a number non-zero, a
// boolean true, a list, byte string or nested record present and not null.
// Rule "extension" (texts only): empty, or at most 16 ASCII letters and
// digits, so the value can name a file type without naming a path ("alphanum"
// or "max" when it fails). A nested record present is validated field by
// field; list elements are not, but a list may cap its length ("max").
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/trans_msg.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace app::forms {

using json = nlohmann::ordered_json;

// One failed rule: "TransTextForm.Text", "Text", "required".
struct FieldError {
  std::string path;
  std::string field;
  std::string tag;
};

// Why a body was refused: it could not be decoded (not JSON, a wrong type,
// bad Base64) or fields failed their rules.
struct BindError {
  std::string decodeError;         // set when decoding failed
  std::vector<FieldError> fields;  // set when rules failed
  bool IsValidation() const { return decodeError.empty(); }
  // The decoding error, or the rule messages joined by line feeds.
  std::string Text() const;
};

// "Key: '%s' Error:Field validation for '%s' failed on the '%s' tag"
std::string ValidationMessage(const FieldError& error);

enum class Rule { None, Required, Extension };

template <class F>
struct Field {
  std::string name;
  std::string jsonKey;
  Rule rule = Rule::None;
  // Decodes the JSON value into the record: the Go type name on a
  // mismatch, or a Base64 error text. A nested record adds the failures of
  // its own rules to `errors`, with paths below `path`.
  std::function<std::optional<std::string>(const json&, F&, const std::string& path, std::vector<FieldError>& errors)>
      decode;
  // Whether the decoded value counts as zero for "required"; none for
  // lists, byte strings and records, which only need to be present.
  std::function<bool(const F&)> isZero;
  // The decoded text, for the rules on texts; none for other types.
  std::function<const std::string*(const F&)> text;
  // Lists: the number of elements decoded, and the most allowed (0: any);
  // more fail with the tag "max".
  std::function<std::size_t(const F&)> count;
  std::size_t maxItems = 0;
};

template <class F>
struct Form {
  std::string name;  // "TransTextForm"
  std::vector<Field<F>> fields;
};

// Field builders.
template <class F>
Field<F> Text(std::string name, std::string key, std::string F::*m, Rule rule = Rule::None);
template <class F>
Field<F> Flag(std::string name, std::string key, bool F::*m, Rule rule = Rule::None);
template <class F>
Field<F> Integer(std::string name, std::string key, std::int64_t F::*m, Rule rule = Rule::None);
template <class F>
Field<F> Texts(std::string name, std::string key, std::vector<std::string> F::*m, Rule rule = Rule::None,
               std::size_t maxItems = 0);
template <class F>
Field<F> Messages(std::string name, std::string key, std::vector<providers::TransMsg> F::*m, Rule rule = Rule::None,
                  std::size_t maxItems = 0);
template <class F>
Field<F> Bytes(std::string name, std::string key, std::string F::*m, Rule rule = Rule::None);
template <class F, class N>
Field<F> Nested(std::string name, std::string key, std::optional<N> F::*m, const Form<N>& form, Rule rule = Rule::None);

// Decodes `body` into `out` and applies the rules.
template <class F>
std::optional<BindError> Bind(const Form<F>& form, std::string_view body, F& out);

// ---- implementation ----
namespace detail {

std::optional<std::string> DecodeText(const json& v, std::string& out);
std::optional<std::string> DecodeFlag(const json& v, bool& out);
std::optional<std::string> DecodeInteger(const json& v, std::int64_t& out);
std::optional<std::string> DecodeTexts(const json& v, std::vector<std::string>& out);
std::optional<std::string> DecodeMessages(const json& v, std::vector<providers::TransMsg>& out);
std::optional<std::string> DecodeBytes(const json& v, std::string& out);
// Parses the body, refusing documents nested too deeply (InvalidInput).
utils::Result<json> ParseBody(std::string_view body);
std::string TypeError(const json& v, const std::string& form, const std::string& key, const std::string& type);
std::string RootError(const json& doc, const std::string& form);
// The failed tag of rule "extension", or none.
std::optional<std::string> CheckExtension(const std::string& value);

// Decodes every member of `object` that the form knows, then checks the
// rules of the record with paths below `path`. A decoding failure is
// returned; rule failures are added to `errors`.
template <class F>
std::optional<std::string> DecodeAndValidate(const Form<F>& form, const json& object, F& out, const std::string& path,
                                             std::vector<FieldError>& errors) {
  std::vector<bool> seen(form.fields.size(), false);
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    const auto& field = form.fields[i];
    const json* v = utils::FindMember(object, field.jsonKey);
    if (!v || v->is_null()) continue;
    if (auto type = field.decode(*v, out, path + "." + field.name, errors)) {
      if (type->rfind("illegal base64", 0) == 0 || type->rfind("json: ", 0) == 0) return *type;
      return TypeError(*v, form.name, field.jsonKey, *type);
    }
    seen[i] = true;
  }
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    const auto& field = form.fields[i];
    if (field.rule == Rule::Required && (!seen[i] || (field.isZero && field.isZero(out))))
      errors.push_back({path + "." + field.name, field.name, "required"});
    if (field.rule == Rule::Extension && field.text)
      if (auto tag = CheckExtension(*field.text(out))) errors.push_back({path + "." + field.name, field.name, *tag});
    if (field.maxItems && field.count && field.count(out) > field.maxItems)
      errors.push_back({path + "." + field.name, field.name, "max"});
  }
  return std::nullopt;
}

}  // namespace detail

template <class F>
Field<F> Text(std::string name, std::string key, std::string F::*m, Rule rule) {
  return {std::move(name),
          std::move(key),
          rule,
          [m](const json& v, F& f, const std::string&, auto&) { return detail::DecodeText(v, f.*m); },
          [m](const F& f) { return (f.*m).empty(); },
          [m](const F& f) { return &(f.*m); }};
}

template <class F>
Field<F> Flag(std::string name, std::string key, bool F::*m, Rule rule) {
  return {std::move(name), std::move(key), rule,
          [m](const json& v, F& f, const std::string&, auto&) { return detail::DecodeFlag(v, f.*m); },
          [m](const F& f) { return !(f.*m); }};
}

template <class F>
Field<F> Integer(std::string name, std::string key, std::int64_t F::*m, Rule rule) {
  return {std::move(name), std::move(key), rule,
          [m](const json& v, F& f, const std::string&, auto&) { return detail::DecodeInteger(v, f.*m); },
          [m](const F& f) { return f.*m == 0; }};
}

namespace detail {

// A list field decoded by `decode`, its length capped by `maxItems`.
template <class F, class T>
Field<F> List(std::string name, std::string key, std::vector<T> F::*m, Rule rule, std::size_t maxItems,
              std::optional<std::string> (*decode)(const json&, std::vector<T>&)) {
  return {std::move(name),
          std::move(key),
          rule,
          [m, decode](const json& v, F& f, const std::string&, auto&) { return decode(v, f.*m); },
          {},
          {},
          [m](const F& f) { return (f.*m).size(); },
          maxItems};
}

}  // namespace detail

template <class F>
Field<F> Texts(std::string name, std::string key, std::vector<std::string> F::*m, Rule rule, std::size_t maxItems) {
  return detail::List(std::move(name), std::move(key), m, rule, maxItems, &detail::DecodeTexts);
}

template <class F>
Field<F> Messages(std::string name, std::string key, std::vector<providers::TransMsg> F::*m, Rule rule,
                  std::size_t maxItems) {
  return detail::List(std::move(name), std::move(key), m, rule, maxItems, &detail::DecodeMessages);
}

template <class F>
Field<F> Bytes(std::string name, std::string key, std::string F::*m, Rule rule) {
  return {std::move(name),
          std::move(key),
          rule,
          [m](const json& v, F& f, const std::string&, auto&) { return detail::DecodeBytes(v, f.*m); },
          {}};
}

template <class F, class N>
Field<F> Nested(std::string name, std::string key, std::optional<N> F::*m, const Form<N>& form, Rule rule) {
  return {std::move(name),
          std::move(key),
          rule,
          [m, &form](const json& v, F& f, const std::string& path,
                     std::vector<FieldError>& errors) -> std::optional<std::string> {
            if (!v.is_object()) return "forms." + form.name;
            f.*m = N{};
            return detail::DecodeAndValidate(form, v, *(f.*m), path, errors);
          },
          {}};
}

namespace detail {
template <class F>
std::optional<BindError> BindParsed(const Form<F>& form, const utils::Result<json>& parsed, F& out) {
  if (!parsed) return BindError{parsed.error().message, {}};
  const auto& doc = *parsed;
  if (!doc.is_null() && !doc.is_object()) return BindError{detail::RootError(doc, form.name), {}};
  std::vector<FieldError> errors;
  if (auto error = detail::DecodeAndValidate(form, doc, out, form.name, errors)) return BindError{*error, {}};
  if (errors.empty()) return std::nullopt;
  return BindError{"", std::move(errors)};
}
}  // namespace detail

template <class F>
std::optional<BindError> Bind(const Form<F>& form, std::string_view body, F& out) {
  return detail::BindParsed(form, detail::ParseBody(body), out);
}

// Bind for uploads: frees `body` as soon as it is parsed, so that an upload
// is not held as text and as document while its fields decode.
template <class F>
std::optional<BindError> BindUpload(const Form<F>& form, std::string& body, F& out) {
  auto parsed = detail::ParseBody(body);
  std::string().swap(body);
  return detail::BindParsed(form, parsed, out);
}

}  // namespace app::forms
