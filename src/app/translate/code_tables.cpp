/*
 * Converts a language code between channels in two steps through the language's name: channel and
 * code give the name, then name and target channel give the code. Set replaces the shared pair
 * whole, so a reader keeps the one it took.
 */
#include "app/translate/code_tables.hpp"

#include "providers/channel_names.hpp"

namespace app::translate {

std::string NormaliseChannel(const std::string& name) {
  const auto* names = providers::ChannelOf(name);
  return names ? std::string(names->wire) : name;
}

std::shared_ptr<const CodeTables> ChannelCodes::Get() const { return tables_.Get(); }

void ChannelCodes::Set(std::shared_ptr<const CodeTables> tables) { tables_.Set(std::move(tables)); }

std::string ChannelCodes::Convert(const std::string& channelFrom, const std::string& code,
                                  const std::string& channelTo) const {
  // The pointer from Get lives until this statement ends, which keeps the tables alive during the
  // lookup even if Set replaces them.
  return Convert(Get().get(), channelFrom, code, channelTo);
}

std::string ChannelCodes::Convert(const CodeTables* tables, const std::string& channelFrom, const std::string& code,
                                  const std::string& channelTo) {
  if (!tables || !tables->codeToName || !tables->nameToCode) return "";
  // Keys use wire names: "baidu-proxy" with "zh" looks up "baiduzh".
  const auto name = tables->codeToName->find(NormaliseChannel(channelFrom) + code);
  if (name == tables->codeToName->end() || name->second.empty()) return "";
  const auto codes = tables->nameToCode->find(name->second);
  if (codes == tables->nameToCode->end()) return "";
  const auto target = codes->second.find(NormaliseChannel(channelTo));
  return target == codes->second.end() ? "" : target->second;
}

}  // namespace app::translate
