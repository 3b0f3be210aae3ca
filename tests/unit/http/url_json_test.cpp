/*
 * Checks query strings and percent-decoding, then JSON parsing and writing. For most documents the
 * expected result is computed on the spot by nlohmann's ordered_json: ParseJson has to give the
 * same value, or fail with the library's own message. The nesting limit and the treatment of NUL
 * are set by hand, because there ParseJson keeps rules of its own.
 */
#include <gtest/gtest.h>

#include "http/url.hpp"
#include "utils/json.hpp"

TEST(Query, ParseAndEncodeSortedAndEscaped) {
  // The name "a" occurs twice and keeps both values in order, "+" reads as a space, the empty
  // piece between "&&" yields no pair, and "c" without an equals sign gets one empty value.
  auto q = http::ParseQuery("b=2&a=x+y&a=%E4%B8%AD&&c&bad=%zz");
  EXPECT_EQ(q["a"], (std::vector<std::string>{"x y", "中"}));
  EXPECT_EQ(q["c"], (std::vector<std::string>{""}));
  EXPECT_FALSE(q.count("bad")) << "a malformed escape drops the pair";
  q["f"] = {"ab12"};
  // Names come out sorted, while the values of one name keep their order: "b=2" came first in the
  // input but now follows both "a" pairs.
  EXPECT_EQ(http::EncodeQuery(q), "a=x+y&a=%E4%B8%AD&b=2&c=&f=ab12");
}

TEST(PercentDecode, KeepsPlusInPathsAndRefusesBrokenEscapes) {
  // With false as the second argument "+" stays a plus. The decoded dots are left in the path;
  // nothing is resolved here.
  EXPECT_EQ(http::PercentDecode("/a%2e%2E/b+c", false), "/a../b+c");
  EXPECT_FALSE(http::PercentDecode("/a%2", false));
  EXPECT_FALSE(http::PercentDecode("/a%g0", false));
}

TEST(Json, DeepNestingIsRefusedNotRecursedInto) {
  // Recursing once per bracket could exhaust the stack. The exact message shows that the depth
  // limit ended the parse, not the missing closing brackets.
  std::string deep(100000, '[');
  auto r = utils::ParseJson(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "JSON nested too deeply");
  EXPECT_TRUE(utils::ParseJson(std::string(50, '[') + std::string(50, ']')).ok());
  EXPECT_FALSE(utils::ParseJson("{\"a\":").ok());
}

// The library's lexer reads a NUL as the end of the text: whatever follows
// one would go unread.
TEST(Json, NothingButWhiteSpaceFollowsTheValue) {
  using namespace std::string_literals;
  // The s suffix matters: it keeps the embedded NUL and what follows it, where a plain C string
  // would end at the NUL.
  for (const auto& text : {"{\"a\":1}\0"s, "{\"a\":1}\0{\"a\":2}"s, "[1]\0]"s, "\"s\"\0"s, "{\"a\":1} x"s, "1 2"s}) {
    auto parsed = utils::ParseJson(text);
    EXPECT_FALSE(parsed.ok()) << parsed->dump();
  }
  for (const auto& text : {"{\"a\":1} \r\n\t"s, " [1] "s}) EXPECT_TRUE(utils::ParseJson(text).ok()) << text;
  EXPECT_FALSE(utils::ParseJson("[\"" + std::string(70000, 'a') + "\"]\0x"s).ok()) << "with a long literal";
}

TEST(Json, ParsesAsTheLibraryDoesInDocumentOrder) {
  // The third document holds the largest unsigned and the smallest signed 64-bit integers, and a
  // surrogate pair that has to become one character.
  const char* documents[] = {
      R"({"b":1,"a":[true,null,{"z":-2,"y":1.5e3}],"c":{}})",
      R"({"k":1,"j":2,"k":3})",  // a repeated name: first place, last value
      R"([18446744073709551615,-9223372036854775808,0.1,"\u4e2d\ud83d\ude00",[],""])",
      R"("just a string")",
      R"({"outer":{"k":[{"k":1,"k":{"deep":[1,2]}}],"k":"again"}})",
  };
  for (const char* text : documents) {
    auto ours = utils::ParseJson(text);
    ASSERT_TRUE(ours.ok()) << text;
    // Comparing the dumps makes the order of members count, not only their values.
    EXPECT_EQ(ours->dump(), nlohmann::ordered_json::parse(text).dump()) << text;
  }
  for (const char* bad : {"", "{\"a\":", "[1,]", "{\"a\" 1}", "nul"}) {
    std::string expected;
    try {
      [[maybe_unused]] auto parsed = nlohmann::ordered_json::parse(bad);
    } catch (const nlohmann::json::exception& e) {
      expected = e.what();
    }
    auto ours = utils::ParseJson(bad);
    ASSERT_FALSE(ours.ok()) << bad;
    EXPECT_EQ(ours.error().message, expected);
  }
  // The limit counts nested containers: "[[{}]]" is three deep and passes, and the inner "[]" of
  // the next text is the fourth level.
  EXPECT_TRUE(utils::ParseJson("[[{}]]", 3).ok());
  EXPECT_FALSE(utils::ParseJson("[[{\"a\":[]}]]", 3).ok());

  // Many distinct names in one object (the library's builder searches the
  // earlier members for each new one; ours keeps an index).
  std::string wide = "{";
  for (int i = 0; i < 100000; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  wide += "}";
  auto parsed = utils::ParseJson(wide);
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->size(), 100000u);
  EXPECT_EQ(parsed->begin().key(), "k0");
  EXPECT_EQ((--parsed->end()).key(), "k99999");
  EXPECT_EQ((*parsed)["k4242"], 4242);
}

TEST(Json, MarshalEscapesHtmlCharactersLikeThePeers) {
  nlohmann::ordered_json v = {{"msg", "not found 'GET:/<a>&b'\u2028"}, {"data", nullptr}};
  EXPECT_EQ(utils::MarshalJson(v), R"({"msg":"not found 'GET:/\u003ca\u003e\u0026b'\u2028","data":null})");
  // A lone 0xFF byte is not valid UTF-8. It is written as U+FFFD, whereas the library's dump
  // throws on it by default.
  EXPECT_EQ(utils::MarshalJson(nlohmann::ordered_json("bad \xff utf8")), "\"bad \xEF\xBF\xBD utf8\"");
}

// Long plain literals (uploads in Base64) are parsed around the library's
// lexer; the document and the failures are the same as the lexer's own.
TEST(ParseJson, LongLiteralsReadAsTheLexerReadsThem) {
  const std::string big(70 * 1024, 'Q'), other(80 * 1024, '/');
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"value", R"({"file":")" + big + R"(","to":"en"})"},
      {"values and a name", R"({"a":[")" + big + R"(",")" + other + R"("],")" + other + R"(":1})"},
      {"a short lookalike beside", R"({"x":"\u0000abc","file":")" + big + R"("})"},
      {"escapes stay with the lexer", R"({"file":")" + big + R"(\n"})"},
      {"non-ASCII stays with the lexer", R"({"file":")" + big + "\xc3\xa9\"}"},
      {"a failure after it", R"({"file":")" + big + R"(", x})"},
      {"unterminated", R"({"file":")" + big},
  };
  for (const auto& c : cases) {
    // With exceptions switched off a failed parse returns a discarded value, which tells the two
    // outcomes apart. Only the throwing form below supplies the message to compare with.
    auto expected = nlohmann::ordered_json::parse(c.text, nullptr, false);
    auto parsed = utils::ParseJson(c.text);
    if (expected.is_discarded()) {
      ASSERT_FALSE(parsed) << c.name;
      std::string failure;
      try {
        [[maybe_unused]] auto parsed = nlohmann::ordered_json::parse(c.text);
      } catch (const nlohmann::json::exception& e) {
        failure = e.what();
      }
      EXPECT_EQ(parsed.error().message, failure) << c.name << ": the position names the text as sent";
      continue;
    }
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, expected) << c.name;
  }
}
