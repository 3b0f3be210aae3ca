/*
 * Checks query strings, percent escapes and JSON text at their edges: malformed escapes, extreme
 * nesting and bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include "http/url.hpp"
#include "utils/json.hpp"

TEST(Query, ParseAndEncodeSortedAndEscaped) {
  // The empty piece between && is skipped, while a bare "c" counts as a key with an empty value
  // and is encoded as "c=".
  auto q = http::ParseQuery("b=2&a=x+y&a=%E4%B8%AD&&c&bad=%zz");
  EXPECT_EQ(q["a"], (std::vector<std::string>{"x y", "中"}));
  EXPECT_EQ(q["c"], (std::vector<std::string>{""}));
  EXPECT_FALSE(q.count("bad")) << "a malformed escape drops the pair";
  q["f"] = {"ab12"};
  EXPECT_EQ(http::EncodeQuery(q), "a=x+y&a=%E4%B8%AD&b=2&c=&f=ab12");
}

TEST(PercentDecode, KeepsPlusInPathsAndRefusesBrokenEscapes) {
  EXPECT_EQ(http::PercentDecode("/a%2e%2E/b+c", false), "/a../b+c");
  EXPECT_FALSE(http::PercentDecode("/a%2", false));
  EXPECT_FALSE(http::PercentDecode("/a%g0", false));
}

TEST(Json, DeepNestingIsRefusedNotRecursedInto) {
  std::string deep(100000, '[');
  auto r = utils::ParseJson(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "JSON nested too deeply");
  EXPECT_TRUE(utils::ParseJson(std::string(50, '[') + std::string(50, ']')).ok());
  EXPECT_FALSE(utils::ParseJson("{\"a\":").ok());
}

TEST(Json, MarshalEscapesHtmlCharactersLikeThePeers) {
  nlohmann::ordered_json v = {{"msg", "not found 'GET:/<a>&b'\u2028"}, {"data", nullptr}};
  EXPECT_EQ(utils::MarshalJson(v), R"({"msg":"not found 'GET:/\u003ca\u003e\u0026b'\u2028","data":null})");
  // The byte 0xFF is not valid UTF-8, so it is replaced with U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(utils::MarshalJson(nlohmann::ordered_json("bad \xff utf8")), "\"bad \xEF\xBF\xBD utf8\"");
}
