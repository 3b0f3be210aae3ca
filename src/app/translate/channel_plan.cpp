/*
 * Picks the channel and language codes for each attempt at a message, as pure functions over the
 * code tables. FirstLeg turns the wire name a client sends into a relay name; a failed leg goes to
 * FallbackLeg and an answered one to ConfirmLeg. Both therefore accept wire and relay names alike.
 */
#include "app/translate/channel_plan.hpp"

#include "providers/channel_names.hpp"
#include "utils/emoji.hpp"

namespace app::translate {

using providers::kBaidu;
using providers::kDeepl;
using providers::kGoogle;
using providers::kYoudao;

std::optional<Leg> FirstLeg(const Leg& asked, const std::string& text, const CodeTables* codes) {
  const std::string& channel = asked.channel;
  if (channel == kGoogle.wire) return Leg{std::string(kGoogle.relay), asked.from, asked.to};
  if (channel == kBaidu.wire) return Leg{std::string(kBaidu.relay), asked.from, asked.to};
  const auto* names = channel == kYoudao.wire ? &kYoudao : channel == kDeepl.wire ? &kDeepl : nullptr;
  if (!names) return std::nullopt;
  if (!utils::ContainsEmoji(text)) return Leg{std::string(names->relay), asked.from, asked.to};
  const std::string baidu(kBaidu.wire);
  // The codes asked for belong to the other channel, so they are converted to Baidu's; one that
  // does not convert comes back empty, and the leg is still returned.
  return Leg{std::string(kBaidu.relay), ChannelCodes::Convert(codes, channel, asked.from, baidu),
             ChannelCodes::Convert(codes, channel, asked.to, baidu)};
}

std::optional<Leg> FallbackLeg(const Leg& failed, const CodeTables* codes) {
  const bool afterYoudao = failed.channel == kYoudao.wire || failed.channel == kYoudao.relay;
  const std::string fallback(afterYoudao ? kBaidu.wire : kYoudao.wire);
  // An empty or "auto" source names no language to look up, so it is passed on as it is.
  const bool detect = failed.from.empty() || failed.from == "auto";
  Leg leg{fallback, detect ? failed.from : ChannelCodes::Convert(codes, failed.channel, failed.from, fallback),
          ChannelCodes::Convert(codes, failed.channel, failed.to, fallback)};
  // An empty source is a failed conversion only if the failed leg had a source; the target must
  // always convert.
  if ((!failed.from.empty() && leg.from.empty()) || leg.to.empty()) return std::nullopt;
  return leg;
}

// The text to translate back is the result, so its source language is `done.to`, converted from
// the codes of the channel that answered.
std::optional<Leg> ConfirmLeg(const Leg& done, std::int64_t length, const CodeTables* codes) {
  const bool afterDeepl = done.channel == kDeepl.wire || done.channel == kDeepl.relay;
  const std::string deepl(kDeepl.confirm), youdao(kYoudao.confirm);
  // A result of 5 code points goes straight to Youdao, one of 6 tries DeepL first.
  if (!afterDeepl && length >= 6) {
    if (auto source = ChannelCodes::Convert(codes, done.channel, done.to, deepl); !source.empty())
      return Leg{deepl, source, "ZH"};
  }
  auto source = ChannelCodes::Convert(codes, done.channel, done.to, youdao);
  if (source.empty()) return std::nullopt;
  return Leg{youdao, source, "zh-CHS"};
}

}  // namespace app::translate
