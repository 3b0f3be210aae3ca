#pragma once
// The answer to a request body that failed its binding.
#include <map>
#include <string>

#include "app/forms/binding.hpp"
#include "http/context.hpp"

namespace app::forms {

// Field path -> message; Format drops everything up to and including the
// first "." of each key.
struct FormatValidationErrorsTranslations {
  std::map<std::string, std::string> messages;
  std::map<std::string, std::string> Format() const;
};

// A decoding failure: 200 {"status": "请求参数异常"}. Rule failures: 400
// {"msg": every message followed by one blank}.
void HandleValidatorError(http::Context& ctx, const forms::BindError& error);

}  // namespace app::forms
