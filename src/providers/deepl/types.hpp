#pragma once
// DeepL vocabulary: plans, error descriptions, language names and the
// target languages that accept a formality.
#include <string>

#include "utils/result.hpp"

namespace providers::deepl::types {

enum class APIPlan { Invalid = 0, Free = 1, Pro = 2, Upro = 3 };

// "free", "pro", "upro" (any letter case); anything else fails with
// "invalid plan name".
utils::Result<APIPlan> ToAPIPlan(const std::string& name);
// "free", "pro", "upro", or "" for an invalid plan.
std::string PlanText(APIPlan plan);

// The description of a DeepL status code; unknown codes get the one of 500.
std::string ErrorDescription(int statusCode);
// The name of a language code; "undefined lang" for an unknown one.
std::string LangDescription(const std::string& code);
// Whether the target language accepts a formality setting.
bool AcceptsFormality(const std::string& targetLang);

}  // namespace providers::deepl::types
