#include "providers/deepl/types.hpp"

#include <map>
#include <set>

#include "utils/strings.hpp"

namespace providers::deepl::types {

// transDeeplClient passes the key's Comment through NewClientWithKey to here, so that text decides
// the plan. "PRO" gives Pro, while an empty name fails. NewClientWithKey replaces this error with
// its own message.
utils::Result<APIPlan> ToAPIPlan(const std::string& name) {
  if (utils::EqualFold(name, "free")) return APIPlan::Free;
  if (utils::EqualFold(name, "pro")) return APIPlan::Pro;
  if (utils::EqualFold(name, "upro")) return APIPlan::Upro;
  return utils::Error{"invalid plan name"};
}

// Goes the opposite way to ToAPIPlan but always in lower case, so a plan read from "FREE" is
// written back as "free".
std::string PlanText(APIPlan plan) {
  switch (plan) {
    case APIPlan::Free:
      return "free";
    case APIPlan::Pro:
      return "pro";
    case APIPlan::Upro:
      return "upro";
    default:
      return "";
  }
}

std::string ErrorDescription(int statusCode) {
  static const std::map<int, std::string> kTable{
      {400, "Bad request. Please check error message and your parameters."},
      {403, "Authorization failed. Please supply a valid auth_key parameter."},
      {404, "The requested resource could not be found."},
      {413, "The request size exceeds the limit."},
      {414, "The request URL is too long. You can avoid this error by using a POST request instead of a GET request."},
      {429, "Too many requests. Please wait and resend your request."},
      {456, "Quota exceeded. The character limit has been reached."},
      {500, "Internal error"},
      {503, "Resource currently unavailable. Try again later."},
      {529, "Too many requests. Please wait and resend your request."}};
  auto it = kTable.find(statusCode);
  return it == kTable.end() ? kTable.at(500) : it->second;
}

std::string LangDescription(const std::string& code) {
  static const std::map<std::string, std::string> kTable{{"BG", "Bulgarian"},
                                                         {"CS", "Czech"},
                                                         {"DA", "Danish"},
                                                         {"DE", "German"},
                                                         {"EL", "Greek"},
                                                         {"EN", "English"},
                                                         {"EN-GB", "English (British)"},
                                                         {"EN-US", "English (American)"},
                                                         {"ES", "Spanish"},
                                                         {"ET", "Estonian"},
                                                         {"FI", "Finnish"},
                                                         {"FR", "French"},
                                                         {"HU", "Hungarian"},
                                                         {"IT", "Italian"},
                                                         {"JA", "Japanese"},
                                                         {"LT", "Lithuanian"},
                                                         {"LV", "Latvian"},
                                                         {"NL", "Dutch"},
                                                         {"PL", "Polish"},
                                                         {"PT", "Portuguese"},
                                                         {"PT-BR", "Portuguese (Brazilian)"},
                                                         {"PT-PT", "Portuguese"},
                                                         {"RO", "Romanian"},
                                                         {"RU", "Russian"},
                                                         {"SK", "Slovak"},
                                                         {"SL", "Slovenian"},
                                                         {"SV", "Swedish"},
                                                         {"ZH", "Chinese"}};
  auto it = kTable.find(code);
  return it == kTable.end() ? "undefined lang" : it->second;
}

bool AcceptsFormality(const std::string& targetLang) {
  static const std::set<std::string> kCodes{"DE", "FR", "IT", "ES", "NL", "PL", "PT-PT", "PT-BR", "RU"};
  return kCodes.count(targetLang) > 0;
}

}  // namespace providers::deepl::types
