#pragma once
// The channel code tables published by the account server, and the
// conversion of a language code between channels.
#include <map>
#include <optional>
#include <string>

namespace api {

// Loaded together and replaced together: readers hold one pair.
struct CodeTables {
  // channel name immediately followed by a code ("baiduzh") -> language name
  std::optional<std::map<std::string, std::string>> CodeToName;
  // language name -> channel name -> that channel's code
  std::optional<std::map<std::string, std::map<std::string, std::string>>> NameToCode;
};

// "baidu-proxy" -> "baidu", "deepl-proxy" and "deepl-confirm" -> "deepl",
// "google-proxy" -> "google", "youdao-proxy" and "youdao-confirm" -> "youdao";
// any other name unchanged.
std::string NormaliseChannel(const std::string& name);

// The code `channelTo` uses for the language `channelFrom` calls `code`;
// empty when the tables are absent or either lookup finds nothing.
std::string ConvertChannel(const std::string& channelFrom, const std::string& code, const std::string& channelTo);

}  // namespace api
