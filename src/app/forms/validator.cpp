#include "app/forms/validator.hpp"

namespace app::forms {

std::map<std::string, std::string> FormatValidationErrorsTranslations::Format() const {
  std::map<std::string, std::string> out;
  for (const auto& [key, message] : messages) {
    const auto point = key.find('.');
    out[point == std::string::npos ? key : key.substr(point + 1)] = message;
  }
  return out;
}

void HandleValidatorError(http::Context& ctx, const forms::BindError& error) {
  if (!error.IsValidation()) {
    ctx.JSON(200, {{"status", "请求参数异常"}});
    return;
  }
  FormatValidationErrorsTranslations translations;
  for (const auto& field : error.fields) translations.messages[field.path] = forms::ValidationMessage(field);
  std::string joined;
  for (const auto& [key, message] : translations.Format()) joined += message + " ";
  ctx.JSON(400, {{"msg", joined}});
}

}  // namespace app::forms
