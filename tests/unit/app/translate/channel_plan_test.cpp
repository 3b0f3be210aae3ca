#include <gtest/gtest.h>

#include "app/translate/channel_plan.hpp"

using app::translate::Leg;

namespace {

// English, Chinese and Korean as the channels name them.
app::translate::CodeTables Tables() {
  app::translate::CodeTables t;
  t.codeToName = {{"youdaoen", "English"},     {"baiduen", "English"}, {"deeplEN", "English"},
                  {"youdaozh-CHS", "Chinese"}, {"baiduzh", "Chinese"}, {"googlezh-CN", "Chinese"},
                  {"youdaoko", "Korean"},      {"baidukor", "Korean"}, {"googleen", "English"},
                  {"deeplZH", "Chinese"}};
  t.nameToCode = {{"English", {{"baidu", "en"}, {"youdao", "en"}, {"deepl", "EN"}, {"google", "en"}}},
                  {"Chinese", {{"baidu", "zh"}, {"youdao", "zh-CHS"}, {"deepl", "ZH"}, {"google", "zh-CN"}}},
                  {"Korean", {{"baidu", "kor"}, {"youdao", "ko"}}}};
  return t;
}

std::string Show(const std::optional<Leg>& leg) {
  return leg ? leg->channel + " " + leg->from + ">" + leg->to : "none";
}

}  // namespace

TEST(ChannelPlan, TheFirstAttemptGoesToARelayAndEmojiAvoidYoudaoAndDeepl) {
  const auto tables = Tables();
  struct Case {
    Leg asked;
    std::string text;
    std::optional<Leg> want;
  };
  const Case cases[] = {
      {{"youdao", "en", "zh-CHS"}, "hello", Leg{"youdao-proxy", "en", "zh-CHS"}},
      {{"deepl", "EN", "ZH"}, "hello", Leg{"deepl-proxy", "EN", "ZH"}},
      {{"baidu", "en", "zh"}, "hello 😀", Leg{"baidu-proxy", "en", "zh"}},
      {{"google", "auto", "zh-CN"}, "hello", Leg{"google-proxy", "auto", "zh-CN"}},
      {{"youdao", "en", "zh-CHS"}, "hello 😀", Leg{"baidu-proxy", "en", "zh"}},
      {{"deepl", "EN", "ZH"}, "👍", Leg{"baidu-proxy", "en", "zh"}},
      {{"youdao", "auto", "ko"}, "hi 😀", Leg{"baidu-proxy", "", "kor"}},
      {{"chatgpt", "en", "zh"}, "hello", std::nullopt},
      {{"Youdao", "en", "zh"}, "hello", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Show(app::translate::FirstLeg(c.asked, c.text, &tables)), Show(c.want))
        << c.asked.channel << " " << c.text;
  EXPECT_EQ(Show(app::translate::FirstLeg({"youdao", "en", "zh-CHS"}, "😀", nullptr)), "baidu-proxy >")
      << "without tables nothing converts";
}

TEST(ChannelPlan, TheFallbackIsDirectAndNeedsCodesThatConvert) {
  const auto tables = Tables();
  struct Case {
    Leg failed;
    std::optional<Leg> want;
  };
  const Case cases[] = {
      {{"youdao-proxy", "en", "zh-CHS"}, Leg{"baidu", "en", "zh"}},
      {{"baidu-proxy", "en", "zh"}, Leg{"youdao", "en", "zh-CHS"}},
      {{"deepl-proxy", "EN", "ZH"}, Leg{"youdao", "en", "zh-CHS"}},
      {{"google-proxy", "auto", "zh-CN"}, Leg{"youdao", "auto", "zh-CHS"}},
      {{"baidu-proxy", "", "kor"}, Leg{"youdao", "", "ko"}},
      {{"deepl-proxy", "EN", "KO"}, std::nullopt},  // no Korean in DeepL's table
      {{"baidu-proxy", "xx", "zh"}, std::nullopt},  // a source that does not convert
  };
  for (const auto& c : cases)
    EXPECT_EQ(Show(app::translate::FallbackLeg(c.failed, &tables)), Show(c.want)) << Show(c.failed);
}

TEST(ChannelPlan, TheBackTranslationPrefersDeeplForLongerResults) {
  const auto tables = Tables();
  struct Case {
    Leg done;
    std::int64_t length;
    std::optional<Leg> want;
  };
  const Case cases[] = {
      {{"youdao-proxy", "zh-CHS", "en"}, 6, Leg{"deepl-confirm", "EN", "ZH"}},
      {{"youdao-proxy", "zh-CHS", "en"}, 5, Leg{"youdao-confirm", "en", "zh-CHS"}},
      {{"deepl-proxy", "ZH", "EN"}, 40, Leg{"youdao-confirm", "en", "zh-CHS"}},
      {{"baidu", "zh", "kor"}, 40, Leg{"youdao-confirm", "ko", "zh-CHS"}},  // DeepL has no Korean
      {{"baidu", "zh", "xx"}, 40, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Show(app::translate::ConfirmLeg(c.done, c.length, &tables)), Show(c.want)) << Show(c.done);
}
