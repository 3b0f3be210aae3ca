#include <gtest/gtest.h>

#include "app/translate/code_tables.hpp"
#include "config/settings.hpp"
#include "providers/remove_emojis.hpp"
#include "providers/trans_keys_service.hpp"
#include "utils/emoji.hpp"

namespace {

class ConvertChannelTest : public testing::Test {
 protected:
  std::string ConvertChannel(const char* from, const char* code, const char* to) {
    return codes_.Convert(from, code, to);
  }
  void Load() {
    app::translate::CodeTables t;
    t.codeToName = {{"youdaoen", "English"},     {"baiduen", "English"}, {"baiduzh", "Chinese"},
                    {"youdaozh-CHS", "Chinese"}, {"googleauto", "Auto"}, {"baidu-imagejp", "Japanese"},
                    {"deeplEMPTY", ""}};
    t.nameToCode = {{"English", {{"baidu", "en"}, {"youdao", "en"}, {"deepl", "EN"}}},
                    {"Chinese", {{"baidu", "zh"}, {"youdao", "zh-CHS"}, {"google", "zh-CN"}}},
                    {"Japanese", {{"youdao-image", "ja"}}}};
    codes_.Set(std::make_shared<const app::translate::CodeTables>(std::move(t)));
  }
  app::translate::ChannelCodes codes_;
};

}  // namespace

TEST_F(ConvertChannelTest, ConvertsThroughTheLanguageName) {
  EXPECT_EQ(ConvertChannel("youdao-proxy", "en", "baidu"), "") << "nothing before the tables are loaded";
  Load();
  struct Case {
    const char *from, *code, *to, *want;
  };
  const Case cases[] = {
      {"youdao-proxy", "en", "baidu", "en"},
      {"baidu", "zh", "youdao-confirm", "zh-CHS"},
      {"baidu-proxy", "zh", "google-proxy", "zh-CN"},
      {"deepl-confirm", "EMPTY", "baidu", ""},
      {"baidu", "en", "deepl-proxy", "EN"},
      {"baidu-image", "jp", "youdao-image", "ja"},
      {"baidu", "zh", "deepl", ""},
      {"baidu", "xx", "youdao", ""},
      {"google", "auto", "baidu", ""},
      {"Baidu", "en", "youdao", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConvertChannel(c.from, c.code, c.to), c.want) << c.from << " " << c.code << " -> " << c.to;

  app::translate::CodeTables noNames;
  noNames.nameToCode.emplace();
  codes_.Set(std::make_shared<const app::translate::CodeTables>(noNames));
  EXPECT_EQ(ConvertChannel("baidu", "en", "youdao"), "") << "an absent table converts nothing";
}

TEST(Emoji, TheSetAndItsOperations) {
  struct Case {
    const char* name;
    std::string text;
    bool contains;
    std::string removed;
  };
  const Case cases[] = {
      {"grinning face", "hi \U0001F600!", true, "hi !"},
      {"heart with variation selector", "I \u2764\uFE0F you", true, "I \uFE0F you"},
      {"family with joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467", true, "\u200D\u200D"},
      {"only emoji", "\U0001F600\U0001F680\u2600", true, ""},
      {"selector and joiner alone", "a\uFE0F\u200Db", false, "a\uFE0F\u200Db"},
      {"flag letters are not in the set", "\U0001F1E8\U0001F1F3", false, "\U0001F1E8\U0001F1F3"},
      {"range edges", "\u25FF\u2600\u27BF\u27C0\U0001FAFF\U0001FB00", true, "\u25FF\u27C0\U0001FB00"},
      {"Chinese text", "你好，世界", false, "你好，世界"},
      {"bytes that do not decode stay", "a\xff\xfe\U0001F600", true, "a\xff\xfe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::ContainsEmoji(c.text), c.contains) << c.name;
    EXPECT_EQ(providers::RemoveEmojis(c.text), c.removed) << c.name;
  }
  EXPECT_TRUE(utils::IsEmoji(U'\U0001F600'));
  EXPECT_FALSE(utils::IsEmoji(U'\uFE0F'));
}

TEST(Decrypt, OpensslVectors) {
  const auto settings = config::LoadSettings();  // the shipped key cipher setting
  // printf '%s' TEXT | openssl enc -aes-128-cbc -K <hex of the key> -iv <same> -base64 -A
  struct Case {
    const char* cipher;
    std::string plain;
  };
  const Case cases[] = {
      {"XtPkfHfBgDM1HH4NALQjCA==", "app-id-1001"},
      {"5aKGsntLhk5HnoPkLXhQrRraYpy8Fy1iOH9T8LXz5RI=", "secret key/with+symbols="},
      {"gZEVRl1JD88L+zFdGKssNRedm/RbrJ/oQ+pNMZRoAjs=", "exactly16bytes!!"},
      {"NxZc5zkAmKWU1twAO02neA==", ""},  // a whole block of padding
      {"", ""},
      {"sVeC4ZwHLsCTrfzC62vS0A==", ""},  // -nopad: invalid padding
      {"ynviyzU8Kgox4ugWKcpnWA==", ""},  // another key
      {"XtPkfHfBgDM1HH4NALQjCA", ""},    // padding missing
      {"XtPkfHfBgDM1HH4N", ""},          // 12 bytes: not a whole block
      {"not base64!", ""},
      // As the peers' standard decoder reads it: line breaks skipped, leftover bits ignored.
      {"5aKGsntLhk5HnoPkLXhQrRraYpy8Fy1i\r\nOH9T8LXz5RI=\n", "secret key/with+symbols="},
      {"XtPkfHfBgDM1HH4NALQjCB==", "app-id-1001"},
      {"XtPkfHfBgDM1HH4N ALQjCA==", ""},  // a blank is not skipped
  };
  for (const auto& c : cases) EXPECT_EQ(providers::Decrypt(c.cipher, settings.keyCipherKey), c.plain) << c.cipher;
}
