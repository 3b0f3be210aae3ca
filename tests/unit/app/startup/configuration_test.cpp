#include <gtest/gtest.h>

#include "app/startup/configuration.hpp"
#include "app/startup/loggers.hpp"
#include "support/temp_dir.hpp"

using nlohmann::ordered_json;
using testsupport::TempDir;

namespace {

constexpr const char* kDefault =
    R"({"logger":{"level":"info"},"core_logger":{"level":"info"},"http":{"port":9001},"static":{"enable":true}})";

// The exit status of a start-up failure, 0 on success.
template <class T>
int StatusOf(const utils::Result<T>& r) {
  return r ? 0 : r.error().status;
}
int StatusOf(const utils::Status& s) { return s.ok() ? 0 : s.error().status; }

}  // namespace

TEST(ResolveConfiguration, EmbeddedPairIsTheProductionConfiguration) {
  TempDir base;
  auto conf = app::startup::ResolveConfiguration(false, base.path());
  ASSERT_EQ(StatusOf(conf), 0);
  const auto& c = *conf;
  EXPECT_EQ(c["logger"]["level"], "error");
  EXPECT_EQ(c["logger"]["max_age"], 30);
  EXPECT_EQ(c["core_logger"]["level"], "info");
  EXPECT_EQ(c["http"]["port"], 7583);
  EXPECT_EQ(c["http"]["network"], false);
  EXPECT_EQ(c["static"]["dist"], "public/dist");
}

TEST(ResolveConfiguration, DevelopmentPairWhenPresentAndAsked) {
  TempDir base;
  base.Write("src/config/config.default.json", kDefault);
  base.Write("src/config/config.local.json", R"({"HTTP":{"Port":9002}})");
  auto dev = app::startup::ResolveConfiguration(true, base.path());
  ASSERT_EQ(StatusOf(dev), 0);
  EXPECT_EQ((*dev)["http"]["port"], 9002);
  auto prod = app::startup::ResolveConfiguration(false, base.path());
  EXPECT_EQ((*prod)["http"]["port"], 7583) << "not asked: embedded pair";
}

TEST(ResolveConfiguration, IncompleteOrEmptyDevelopmentPairFallsBack) {
  TempDir onlyOne, emptyOne;
  onlyOne.Write("src/config/config.default.json", kDefault);
  emptyOne.Write("src/config/config.default.json", kDefault);
  emptyOne.Write("src/config/config.local.json", "{}");
  for (auto* base : {&onlyOne, &emptyOne}) {
    auto conf = app::startup::ResolveConfiguration(true, base->path());
    ASSERT_EQ(StatusOf(conf), 0);
    EXPECT_EQ((*conf)["http"]["port"], 7583);
  }
}

TEST(ResolveConfiguration, BrokenDevelopmentDocumentIsFatal) {
  TempDir base;
  base.Write("src/config/config.default.json", kDefault);
  auto local = base.Write("src/config/config.local.json", R"({"http": )");
  auto conf = app::startup::ResolveConfiguration(true, base.path());
  ASSERT_EQ(StatusOf(conf), -11);
  EXPECT_TRUE(conf.error().message.starts_with("unmarshal file: " + local.make_preferred().string() + " failed: "))
      << conf.error().message;
  base.Write("src/config/config.local.json", "[1,2]");
  EXPECT_EQ(StatusOf(app::startup::ResolveConfiguration(true, base.path())), -11) << "not an object";
}

TEST(CheckSections, EachMissingSectionHasItsStatus) {
  const std::pair<const char*, int> cases[] = {
      {R"({"logger":{},"core_logger":{},"http":{}})", -14},
      {R"({"static":{},"core_logger":{},"http":{}})", -15},
      {R"({"static":{},"logger":{},"http":{}})", -16},
      {R"({"static":{},"logger":{},"core_logger":{},"http":7583})", -17},
      {R"({"Static":{},"LOGGER":{},"core_logger":{},"http":{}})", 0},
  };
  for (auto [doc, status] : cases)
    EXPECT_EQ(StatusOf(app::startup::CheckSections(ordered_json::parse(doc))), status) << doc;
  auto fatal = app::startup::CheckSections(ordered_json::parse(cases[1].first));
  ASSERT_FALSE(fatal.ok());
  EXPECT_EQ(fatal.error().message, "Get logger config error !");
}

TEST(ReadAppName, SourcesAndFailures) {
  TempDir base;
  auto name = [&](bool dev, bool embedded) { return app::startup::ReadAppName(dev, embedded, base.path()); };
  EXPECT_EQ(*name(false, true), "lintavo");
  EXPECT_EQ(StatusOf(name(false, false)), -7) << "no public/package.json on disk";
  base.Write("public/package.json", R"({"name":"from-disk"})");
  EXPECT_EQ(*name(false, false), "from-disk");
  base.Write("package.json", R"({"name":"dev-name"})");
  EXPECT_EQ(*name(true, true), "dev-name");
  EXPECT_EQ(*name(false, true), "lintavo") << "base package.json only in dev mode";
  base.Write("package.json", "{}");
  EXPECT_EQ(*name(true, true), "lintavo") << "an empty object is skipped";
  base.Write("public/package.json", R"({"name":""})");
  auto empty = name(false, false);
  ASSERT_EQ(StatusOf(empty), -1);
  EXPECT_EQ(empty.error().message, "The app name is required!");
}

TEST(BuildLoggers, UnknownLevelOrWrongTypeIsFatal21) {
  TempDir logs;
  auto ok =
      app::startup::BuildLoggers(ordered_json::parse(R"({"logger":{},"core_logger":{"level":"DEBUG"}})"), logs.path());
  ASSERT_EQ(StatusOf(ok), 0);
  EXPECT_TRUE(ok->first->Enabled(logging::Level::Debug));
  EXPECT_FALSE(ok->second->Enabled(logging::Level::Debug)) << "empty section: info";
  auto bad =
      app::startup::BuildLoggers(ordered_json::parse(R"({"logger":{"level":"loud"},"core_logger":{}})"), logs.path());
  ASSERT_EQ(StatusOf(bad), -21);
  EXPECT_EQ(bad.error().message, "Generate logger error: unrecognized level: \"loud\"");
  EXPECT_EQ(StatusOf(app::startup::BuildLoggers(ordered_json::parse(R"({"logger":{"max_size":"big"}})"), logs.path())),
            -21);
}
