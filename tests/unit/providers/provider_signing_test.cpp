/*
 * Pins the signatures and bodies of requests to the Baidu, Youdao, DeepL and ByteDance translation
 * services, and the decoding of ByteDance answers. Signatures are compared with fixed digests or
 * rebuilt from their parts with the digest helpers, which is needed where the code picks the salt
 * and time itself. JSON bodies are compared as whole texts, so the order of members and the
 * absence of optional ones count as much as the values.
 */
#include <gtest/gtest.h>

#include "providers/baidu/baidu_translate.hpp"
#include "providers/bytedance/signer.hpp"
#include "providers/bytedance/translate_api.hpp"
#include "providers/deepl/deepl_client.hpp"
#include "providers/deepl/params.hpp"
#include "providers/deepl/types.hpp"
#include "providers/youdao/authv3.hpp"
#include "utils/encrypt/digest.hpp"

TEST(BaiduSign, PublicVectorAndSalt) {
  EXPECT_EQ(providers::baidu::GenerateSign("2015063000000001", "apple", "1435660288", "12345678"),
            "f89f9594663708c1605f3d736d01d2d4");
  const auto salt = providers::baidu::Salt(10);
  EXPECT_EQ(salt.size(), 10u);
  EXPECT_EQ(salt.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            std::string::npos);
  // The image enters as its own MD5 hex digest, not as raw bytes. The key is passed fourth but is
  // appended last, behind the salt and the two device texts.
  EXPECT_EQ(providers::baidu::GenerateImageSign("id", "img", "s", "k", "APICUID", "mac"),
            utils::encrypt::Md5Hex("id" + utils::encrypt::Md5Hex("img") + "sAPICUIDmack"));
}

TEST(YoudaoSign, InputIsShortenedByCodePoints) {
  using providers::youdao::authv3::SignInput;
  struct Case {
    std::string q, input;
  };
  // Up to 20 characters are signed unchanged. A longer text becomes its first ten characters, its
  // length and its last ten: 21 digits give 1234567890, 21, 2345678901. Counting is by code point,
  // so 20 Chinese characters stay whole although they take 60 bytes.
  const Case cases[] = {
      {"12345678901234567890", "12345678901234567890"},
      {"123456789012345678901",
       "123456789021234567890"
       "1"},
      {"一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八九十"},
      {"一二三四五六七八九十一二三四五六七八九十甲", "一二三四五六七八九十21二三四五六七八九十甲"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SignInput(c.q), c.input) << c.q;

  providers::youdao::authv3::Params params{{"q", {"a", "b", "c"}}, {"from", {"en"}}};
  providers::youdao::authv3::AddAuthParams("key", "secret", params);
  const auto& salt = params["salt"].at(0);
  // A UUID has 36 characters with hyphens at 8, 13, 18 and 23. Index 14 therefore opens the third
  // group, which holds the version, and index 19 the fourth, which holds the variant.
  EXPECT_EQ(salt.size(), 36u);
  EXPECT_EQ(salt[14], '4') << "UUID version 4";
  EXPECT_NE(std::string("89ab").find(salt[19]), std::string::npos) << "RFC 4122 variant";
  EXPECT_EQ(params["signType"], std::vector<std::string>{"v3"});
  // The salt and time are read back from the parameters, so the expected digest can be rebuilt
  // whatever the clock says.
  EXPECT_EQ(params["sign"].at(0), utils::encrypt::Sha256Hex("keyabc" + salt + params["curtime"].at(0) + "secret"))
      << "all q values are signed, concatenated";
}

TEST(DeeplParams, BodyMembersAndPieces) {
  providers::deepl::params::TranslateTextParams p;
  p.AuthKey = "k";
  // Each text is cut at the Chinese full stop, which is dropped, and the pieces are trimmed of
  // Unicode blanks such as U+3000 and U+00A0. The first entry gives two pieces and "。 。" gives
  // none, so five entries still make five texts.
  p.Text = {"你好。今天天气很好。", " spaced \t", "。 。", "早上好。\u3000", "\u00a0晚安\u2003。"};
  p.TargetLang = "DE";
  EXPECT_EQ(p.Body(), R"({"auth_key":"k","target_lang":"DE","text":["你好","今天天气很好","spaced","早上好","晚安"]})");
  p.Text = {"x"};
  p.SourceLang = "EN";
  p.Formality = "more";
  p.PreserveFormatting = "1";
  p.SplitSentences = "nonewlines";
  EXPECT_EQ(p.Body(), R"({"auth_key":"k","formality":"more","preserve_formatting":"1","source_lang":"EN",)"
                      R"("split_sentences":"nonewlines","target_lang":"DE","text":["x"]})");
  p.TargetLang = "JA";  // no formality for Japanese
  // The same object is reused, so Formality is still "more" and is left out only because of the
  // language. "yes" and the "2" below are not sent either: an unaccepted value drops its member
  // instead of failing.
  p.PreserveFormatting = "yes";
  p.SplitSentences = "2";
  EXPECT_EQ(p.Body(), R"({"auth_key":"k","source_lang":"EN","target_lang":"JA","text":["x"]})");

  EXPECT_TRUE(providers::deepl::types::ToAPIPlan("Pro"));
  EXPECT_FALSE(providers::deepl::types::ToAPIPlan(""));
  EXPECT_EQ(providers::deepl::types::ErrorDescription(456), "Quota exceeded. The character limit has been reached.");
  // A status without a description of its own gets this general text.
  EXPECT_EQ(providers::deepl::types::ErrorDescription(418), "Internal error");
  EXPECT_EQ(providers::deepl::types::LangDescription("PT-BR"), "Portuguese (Brazilian)");
  EXPECT_EQ(providers::deepl::types::LangDescription("XX"), "undefined lang");
  for (const char* t : {"a.", "a。", "a:", "a：", "a,", "a，", "a;", "a；", "a?", "a？", "a!", "a！", "a\u2019", "a'",
                        "a\"", "a\u201C"})
    EXPECT_TRUE(providers::deepl::EndsWithPunctuation(t)) << t;
  // The closing curly quote does not count as punctuation, though the opening one above does.
  // Empty text gives false.
  for (const char* t : {"a", "a\u201D", "", "a)"}) EXPECT_FALSE(providers::deepl::EndsWithPunctuation(t)) << t;
}

// The expected headers are the output of tests/fixtures/bytedance_signature.py,
// which computes the signature from the published scheme on its own.
TEST(ByteDanceSign, IndependentVector) {
  using namespace providers::bytedance;
  const Credentials credentials{"AKLTsandbox", "c2MyWWMygL8fVLEhZMI=", "cn-north-1", "translate"};
  // The blank before "application/json" must survive: signing adds three headers at the end and
  // leaves those given unchanged.
  NameValues headers = {
      {"Host", "127.0.0.1:8123"}, {"Accept", "application/json"}, {"Content-Type", " application/json"}};
  // The time is passed in, which makes the signature repeatable: midnight UTC of 17 June 2026 plus
  // 3723 seconds is 01:02:03, as X-Date shows below. The query pairs are deliberately out of name
  // order and need escaping.
  Sign(credentials, "POST", "/", {{"Version", "2020-06-01"}, {"Action", "TranslateText"}, {"Note", "a b/é"}}, headers,
       R"({"SourceLanguage":"","TargetLanguage":"en","TextList":["你好"]})", 1781654400 + 3723);
  const NameValues expected = {{"Host", "127.0.0.1:8123"},
                               {"Accept", "application/json"},
                               {"Content-Type", " application/json"},
                               {"X-Date", "20260617T010203Z"},
                               {"X-Content-Sha256", "d4a046bd0e7af43a18d0a8cfea269a97145cbcbb8746281e08e262428670a87a"},
                               {"Authorization",
                                "HMAC-SHA256 Credential=AKLTsandbox/20260617/cn-north-1/translate/request, "
                                "SignedHeaders=content-type;host;x-content-sha256;x-date, "
                                "Signature=a9e1b962cbdd7d7d44c4316f6b48dda4e1106ff3f7f6b872fb1555751d026567"}};
  EXPECT_EQ(headers, expected);
  // A space becomes %20, not "+", and the slash is escaped as well, while "~" stays as it is.
  EXPECT_EQ(UriEncode("a b/é~"), "a%20b%2F%C3%A9~");
}

TEST(ByteDanceRequest, SourceLanguageAndMemberOrder) {
  using providers::bytedance::ByteDanceReq;
  struct Case {
    std::string from, body;
  };
  // Only the exact lower-case "auto" becomes an empty source language; other spellings are sent on
  // unchanged.
  const Case cases[] = {
      {"auto", R"({"SourceLanguage":"","TargetLanguage":"en","TextList":["a","b"]})"},
      {"Auto", R"({"SourceLanguage":"Auto","TargetLanguage":"en","TextList":["a","b"]})"},
      {"AUTO", R"({"SourceLanguage":"AUTO","TargetLanguage":"en","TextList":["a","b"]})"},
      {"zh", R"({"SourceLanguage":"zh","TargetLanguage":"en","TextList":["a","b"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteDanceReq::For(c.from, "en", {"a", "b"}).Body(), c.body) << c.from;
  EXPECT_EQ(ByteDanceReq::For("en", "zh", {}).Body(), R"({"SourceLanguage":"en","TargetLanguage":"zh","TextList":[]})");
}

TEST(ByteDanceAnswer, DecodesWithoutRegardToCase) {
  using providers::bytedance::DecodeTranslationResp;
  struct Case {
    const char* name;
    std::string body;
    std::string decoded;  // translations joined by "|", then " code=<CodeN>" when an error is present; or "bad"
  };
  // Member names match in any letter case, and CodeN may be a number or a text, both read as the
  // text 100009. A null list counts as empty and a null error as none, but a member of the wrong
  // type spoils the whole answer.
  const Case cases[] = {
      {"plain", R"({"TranslationList":[{"Translation":"a"},{"Translation":"b","Extra":1}]})", "a|b"},
      {"other letter case", R"({"translationlist":[{"TRANSLATION":"a"}],"responsemetadata":{"requestid":"r"}})", "a"},
      {"numeric code with a list",
       R"({"TranslationList":[{"Translation":"a"}],"ResponseMetadata":{"Error":{"CodeN":100009,"Code":"x"}}})",
       "a code=100009"},
      {"text code", R"({"ResponseMetadata":{"Error":{"CodeN":"100009","Message":"m"}}})", " code=100009"},
      {"null error", R"({"TranslationList":null,"ResponseMetadata":{"Error":null}})", ""},
      {"not JSON", "<html>", "bad"},
      {"a list of texts", R"({"TranslationList":["a"]})", "bad"},
      {"a numeric translation", R"({"TranslationList":[{"Translation":1}]})", "bad"},
      {"an error text", R"({"ResponseMetadata":{"Error":"denied"}})", "bad"},
      {"an array", "[]", "bad"},
  };
  for (const auto& c : cases) {
    auto r = DecodeTranslationResp(c.body);
    // Starts as the failure mark and is cleared only on success, so one comparison at the end
    // serves both outcomes.
    std::string decoded = "bad";
    if (r) {
      decoded.clear();
      for (std::size_t i = 0; i < r->TranslationList.size(); ++i) decoded += (i ? "|" : "") + r->TranslationList[i];
      if (r->ResponseMetaData && r->ResponseMetaData->Error) decoded += " code=" + r->ResponseMetaData->Error->CodeN;
    } else {
      EXPECT_TRUE(r.error().Is(utils::ErrorKind::BadReply)) << c.name;
    }
    EXPECT_EQ(decoded, c.decoded) << c.name;
  }
}
