#pragma once
// The channel code tables published by the account server, and the
// conversion of a language code between channels.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "utils/latest.hpp"

namespace app::translate {

// Loaded together and replaced together: readers hold one pair.
struct CodeTables {
  // channel name immediately followed by a code ("baiduzh") -> language name
  std::optional<std::map<std::string, std::string>> codeToName;
  // language name -> channel name -> that channel's code
  std::optional<std::map<std::string, std::map<std::string, std::string>>> nameToCode;
};

// A relay or confirm name to its channel's wire name ("baidu-proxy" ->
// "baidu", "deepl-confirm" -> "deepl"; see providers/channel_names.hpp); any
// other name unchanged.
std::string NormaliseChannel(const std::string& name);

// The tables the last load installed, none before the first. A load
// replaces the pair whole; a reader holds the pair it took for as long as it
// needs it.
class ChannelCodes {
 public:
  std::shared_ptr<const CodeTables> Get() const;
  void Set(std::shared_ptr<const CodeTables> tables);

  // The code `channelTo` uses for the language `channelFrom` calls `code`
  // (one pair for the whole lookup); empty when the tables are absent or
  // either lookup finds nothing.
  std::string Convert(const std::string& channelFrom, const std::string& code, const std::string& channelTo) const;
  // The same lookup in `tables` (none: empty), for a caller that holds one
  // pair across several lookups.
  static std::string Convert(const CodeTables* tables, const std::string& channelFrom, const std::string& code,
                             const std::string& channelTo);

 private:
  utils::Latest<std::shared_ptr<const CodeTables>> tables_;
};

}  // namespace app::translate
