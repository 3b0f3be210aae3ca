#pragma once
// The names of the channels, in one place: every name the desktop client
// sends, the bills keep, the relay and the account server's key pools know,
// and the back-translation and the initialisation probe use, with the
// operations each channel offers beyond text and batch. Every layer reads
// the names here; the build refuses a channel name written as a string
// literal anywhere else in src/ (cmake/check_channel_names.cmake).
#include <array>
#include <string_view>

namespace providers {

struct ChannelNames {
  std::string_view wire;     // as the desktop client sends it and the bills keep it
  std::string_view relay;    // its relay channel, also that client's key pool; empty: no relay
  std::string_view keyPool;  // the key pool of its direct client; empty: no direct client
  std::string_view confirm;  // the name the back-translation into Chinese calls it by; empty: none
  std::string_view probe;    // the name the initialisation probes it by; empty: not probed
  // The code-table column of its picture codes; empty: it offers no picture
  // translation (refused with "暂不支持图片翻译").
  std::string_view pictureCodes;
  std::string_view aiKeyPool;  // the key pool of the shared AI client (voice); empty: none
};

inline constexpr ChannelNames kYoudao{.wire = "youdao",
                                      .relay = "youdao-proxy",
                                      .keyPool = "youdao",
                                      .confirm = "youdao-confirm",
                                      .probe = "youdao-proxy",
                                      .pictureCodes = "youdao-image"};
inline constexpr ChannelNames kBaidu{
    .wire = "baidu", .relay = "baidu-proxy", .keyPool = "baidu", .probe = "baidu-proxy", .pictureCodes = "baidu-image"};
inline constexpr ChannelNames kDeepl{
    .wire = "deepl", .relay = "deepl-proxy", .keyPool = "deepl", .confirm = "deepl-confirm", .probe = "deepl"};
inline constexpr ChannelNames kGoogle{.wire = "google", .relay = "google-proxy", .probe = "google-proxy"};
inline constexpr ChannelNames kByteDance{.wire = "byteDance", .keyPool = "byteDance"};
inline constexpr ChannelNames kChatGpt{
    .wire = "chatgpt", .keyPool = "chatgpt-local", .aiKeyPool = "chatgpt-local-reply"};

// Every channel, in the order the initialisation probes them.
inline constexpr std::array kChannelNames{&kYoudao, &kBaidu, &kDeepl, &kGoogle, &kByteDance, &kChatGpt};

// The channel a name (its wire, relay or confirm name) belongs to; null for
// any other name.
constexpr const ChannelNames* ChannelOf(std::string_view name) {
  for (const auto* names : kChannelNames)
    if (!name.empty() && (name == names->wire || name == names->relay || name == names->confirm)) return names;
  return nullptr;
}

}  // namespace providers
