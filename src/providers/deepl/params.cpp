#include "providers/deepl/params.hpp"

#include <nlohmann/json.hpp>

#include "providers/deepl/types.hpp"
#include "utils/json.hpp"
#include "utils/strings.hpp"

namespace providers::deepl::params {

std::vector<std::string> SplitByPunctuation(const std::string& input) {
  static const std::string kStop = "。";
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = input.find(kStop, start);
    std::string piece(utils::TrimSpace(
        std::string_view(input).substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (at == std::string::npos) return pieces;
    start = at + kStop.size();
  }
}

std::vector<std::string> TranslateTextParams::Pieces() const {
  std::vector<std::string> pieces;
  for (const auto& t : Text)
    for (auto& piece : SplitByPunctuation(t)) pieces.push_back(std::move(piece));
  return pieces;
}

std::string TranslateTextParams::Body() const {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["auth_key"] = AuthKey;
  if (types::AcceptsFormality(TargetLang) && (Formality == "default" || Formality == "more" || Formality == "less"))
    body["formality"] = Formality;
  if (PreserveFormatting == "0" || PreserveFormatting == "1") body["preserve_formatting"] = PreserveFormatting;
  if (!SourceLang.empty()) body["source_lang"] = SourceLang;
  if (SplitSentences == "0" || SplitSentences == "1" || SplitSentences == "nonewlines")
    body["split_sentences"] = SplitSentences;
  body["target_lang"] = TargetLang;
  body["text"] = Pieces();
  return utils::MarshalJson(body);
}

}  // namespace providers::deepl::params
