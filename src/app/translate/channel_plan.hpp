#pragma once
// Which channels a chat message goes through, and with which language codes:
// the first attempt always on a relay (texts with emoji avoid Youdao and
// DeepL), a direct channel when the first fails, and the back-translation
// into Chinese a sender may ask for. Pure: the code tables are passed in.
#include <cstdint>
#include <optional>
#include <string>

#include "app/translate/code_tables.hpp"

namespace app::translate {

// One attempt: the channel and the codes it is called with.
struct Leg {
  std::string channel, from, to;
  bool operator==(const Leg&) const = default;
};

// The first attempt for the channel, codes and text the client asked for;
// none for a channel that is not offered ("baidu", "youdao", "deepl" and
// "google" are).
std::optional<Leg> FirstLeg(const Leg& asked, const std::string& text, const CodeTables* codes);

// The direct channel after `failed` did not answer a usable text: Baidu after
// Youdao, Youdao after the rest; none when the codes do not convert.
std::optional<Leg> FallbackLeg(const Leg& failed, const CodeTables* codes);

// The back-translation into Chinese of a result of `length` code points that
// `done` answered: DeepL's, else (after DeepL, for short results, or when
// DeepL has no code for the language) Youdao's; none when neither has one.
std::optional<Leg> ConfirmLeg(const Leg& done, std::int64_t length, const CodeTables* codes);

}  // namespace app::translate
