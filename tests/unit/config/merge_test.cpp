#include <gtest/gtest.h>

#include "config/merge.hpp"

using nlohmann::ordered_json;

TEST(MergeDocuments, CaseInsensitiveRecursiveMerge) {
  struct Case {
    const char* name;
    const char* def;
    const char* env;
    const char* want;
  };
  const Case cases[] = {
      {"section merged member by member under the default's key",
       R"({"logger":{"level":"info","max_age":10,"filename":"lnv.log"}})",
       R"({"Logger":{"LEVEL":"error","max_age":30}})",
       R"({"logger":{"level":"error","max_age":30,"filename":"lnv.log"}})"},
      {"keys only in env are added", R"({"http":{"port":7583}})", R"({"extra":{"a":1},"http":{"network":true}})",
       R"({"http":{"port":7583,"network":true},"extra":{"a":1}})"},
      {"a non-object value replaces an object and the reverse", R"({"a":{"x":1},"b":5})", R"({"A":3,"b":{"y":2}})",
       R"({"a":3,"b":{"y":2}})"},
      {"nested objects merge at every depth", R"({"s":{"t":{"u":1,"v":2}}})", R"({"S":{"T":{"V":9}}})",
       R"({"s":{"t":{"u":1,"v":9}}})"},
      {"empty env changes nothing", R"({"a":1})", R"({})", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    auto def = ordered_json::parse(c.def);
    config::MergeDocuments(def, ordered_json::parse(c.env));
    EXPECT_EQ(def.dump(), ordered_json::parse(c.want).dump()) << c.name;
  }
}

TEST(MergeDocuments, ShippedDocumentsGiveProductionLogger) {
  auto def = ordered_json::parse(
      R"({"logger":{"output_json":false,"level":"info","filename":"lnv.log","max_size":1024,"max_age":10},
    "core_logger":{"level":"info"}})");
  config::MergeDocuments(def, ordered_json::parse(R"({"logger":{"level":"error","max_age":30}})"));
  EXPECT_EQ(def["logger"]["level"], "error");
  EXPECT_EQ(def["logger"]["max_age"], 30);
  EXPECT_EQ(def["logger"]["max_size"], 1024);
  EXPECT_EQ(def["core_logger"]["level"], "info");
}
