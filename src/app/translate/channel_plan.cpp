#include "app/translate/channel_plan.hpp"

#include "utils/emoji.hpp"

namespace app::translate {

std::optional<Leg> FirstLeg(const Leg& asked, const std::string& text, const CodeTables* codes) {
  if (asked.channel == "google") return Leg{"google-proxy", asked.from, asked.to};
  if (asked.channel == "baidu") return Leg{"baidu-proxy", asked.from, asked.to};
  if (asked.channel != "youdao" && asked.channel != "deepl") return std::nullopt;
  if (!utils::ContainsEmoji(text)) return Leg{asked.channel + "-proxy", asked.from, asked.to};
  return Leg{"baidu-proxy", ChannelCodes::Convert(codes, asked.channel, asked.from, "baidu"),
             ChannelCodes::Convert(codes, asked.channel, asked.to, "baidu")};
}

std::optional<Leg> FallbackLeg(const Leg& failed, const CodeTables* codes) {
  const std::string fallback = failed.channel == "youdao" || failed.channel == "youdao-proxy" ? "baidu" : "youdao";
  const bool detect = failed.from.empty() || failed.from == "auto";
  Leg leg{fallback, detect ? failed.from : ChannelCodes::Convert(codes, failed.channel, failed.from, fallback),
          ChannelCodes::Convert(codes, failed.channel, failed.to, fallback)};
  if ((!failed.from.empty() && leg.from.empty()) || leg.to.empty()) return std::nullopt;
  return leg;
}

std::optional<Leg> ConfirmLeg(const Leg& done, std::int64_t length, const CodeTables* codes) {
  const bool afterDeepl = done.channel == "deepl" || done.channel == "deepl-proxy";
  if (!afterDeepl && length >= 6) {
    if (auto source = ChannelCodes::Convert(codes, done.channel, done.to, "deepl-confirm"); !source.empty())
      return Leg{"deepl-confirm", source, "ZH"};
  }
  auto source = ChannelCodes::Convert(codes, done.channel, done.to, "youdao-confirm");
  if (source.empty()) return std::nullopt;
  return Leg{"youdao-confirm", source, "zh-CHS"};
}

}  // namespace app::translate
