#pragma once
// Percent-encoding and query strings.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// Decodes %XX escapes (and "+" as a blank when `plusIsSpace`); nullopt for a
// malformed escape.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

// Escapes a text as a query or form value: letters, digits and "-_.~" stay,
// a blank becomes "+", everything else %XX.
std::string QueryEscape(std::string_view text);

// Query parameters by name, names sorted, values in order of appearance.
using Query = std::map<std::string, std::vector<std::string>>;

Query ParseQuery(std::string_view rawQuery);

// "a=1&b=2", names in sorted order, each part escaped for a query.
std::string EncodeQuery(const Query& query);

}  // namespace http
