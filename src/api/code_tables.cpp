/*
 * Translates a language code between channels in two steps, from source channel and code to a
 * language name, then from that name to the target channel's code.
 */
#include "api/code_tables.hpp"

#include "global/global.hpp"

namespace api {

std::string NormaliseChannel(const std::string& name) {
  if (name == "baidu-proxy") return "baidu";
  if (name == "deepl-proxy" || name == "deepl-confirm") return "deepl";
  if (name == "google-proxy") return "google";
  if (name == "youdao-proxy" || name == "youdao-confirm") return "youdao";
  return name;
}

std::string ConvertChannel(const std::string& channelFrom, const std::string& code, const std::string& channelTo) {
  const auto tables = global::ChannelCodes();  // one pair for the whole lookup
  if (!tables || !tables->CodeToName || !tables->NameToCode) return "";
  // For "baidu-proxy" and "zh" the key is "baiduzh". An empty language name counts as not found.
  const auto name = tables->CodeToName->find(NormaliseChannel(channelFrom) + code);
  if (name == tables->CodeToName->end() || name->second.empty()) return "";
  const auto codes = tables->NameToCode->find(name->second);
  if (codes == tables->NameToCode->end()) return "";
  const auto target = codes->second.find(NormaliseChannel(channelTo));
  return target == codes->second.end() ? "" : target->second;
}

}  // namespace api
