#pragma once
// The parameters of a DeepL text translation and their JSON body.
#include <string>
#include <vector>

namespace providers::deepl::params {

// NOLINTBEGIN(readability-identifier-naming): members are DeepL's request fields
struct TranslateTextParams {
  std::string AuthKey;
  std::vector<std::string> Text;
  std::vector<std::string> Context;  // never sent
  std::string SourceLang;
  std::string TargetLang;
  std::string SplitSentences;
  std::string PreserveFormatting;
  std::string Formality;

  // The pieces of every text, in order (SplitByPunctuation).
  std::vector<std::string> Pieces() const;
  // Members in ascending order: auth_key; formality, preserve_formatting,
  // source_lang and split_sentences only when valid; target_lang; text (the
  // pieces of every text).
  std::string Body() const;
};
// NOLINTEND(readability-identifier-naming)

// The text cut at every "。", pieces trimmed, empty pieces dropped.
std::vector<std::string> SplitByPunctuation(const std::string& input);

}  // namespace providers::deepl::params
