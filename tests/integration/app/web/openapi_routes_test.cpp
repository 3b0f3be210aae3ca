// docs/openapi.yaml and the router's table name the same routes, so that
// neither can drift from the other. The document is read by its layout:
// path keys two spaces in under "paths:", their methods four spaces in. A
// prefix route (a bundle folder, served for every path below it) is
// documented twice: as the prefix itself ("/app/") and as the prefix
// followed by one templated segment ("/app/{file}").
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "app/web/web_front.hpp"
#include "http/router.hpp"
#include "support/app_env.hpp"

namespace {

using RouteSet = std::set<std::pair<std::string, std::string>>;  // lower-case method, path

RouteSet Documented(const std::string& file) {
  std::ifstream in(file);
  const std::regex path(R"(^  (/\S*):\s*$)");
  const std::regex method(R"(^    (get|put|post|delete|options|head|patch|trace):\s*$)");
  const std::regex topLevel(R"(^\S)");
  RouteSet routes;
  bool inPaths = false;
  std::string current;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, topLevel)) {
      inPaths = line.rfind("paths:", 0) == 0;
      current.clear();
    } else if (inPaths && std::regex_match(line, m, path)) {
      current = m[1];
    } else if (inPaths && !current.empty() && std::regex_match(line, m, method)) {
      routes.insert({m[1], current});
    }
  }
  return routes;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(OpenApi, TheDocumentAndTheRouterNameTheSameRoutes) {
  testsupport::AppEnv env;
  http::Router router;
  router.Publish(app::web::BuildWebFront({.staticEnable = true, .dist = "public/dist", .baseDir = LNV_SOURCE_DIR}));
  env.services().Route(router);
  app::status::Route(router, env.StatusSources());

  const auto documented = Documented(std::string(LNV_SOURCE_DIR) + "/docs/openapi.yaml");
  ASSERT_FALSE(documented.empty()) << "no paths read from docs/openapi.yaml";
  RouteSet served, prefixesAsDocumented;
  const std::regex oneTemplate(R"(^\{[A-Za-z_]+\}$)");
  for (const auto& route : router.Table()->Routes()) {
    const auto method = Lower(route.method);
    if (!route.prefix) {
      served.insert({method, route.path});
      continue;
    }
    // The documented key for a prefix route: the prefix and one template.
    std::string key;
    for (const auto& [m, path] : documented)
      if (m == method && path.rfind(route.path, 0) == 0 &&
          std::regex_match(path.substr(route.path.size()), oneTemplate))
        key = path;
    EXPECT_FALSE(key.empty()) << route.method << " " << route.path << "{...} is not documented";
    served.insert({method, key.empty() ? route.path + "{...}" : key});
    served.insert({method, route.path});
  }
  for (const auto& route : served)
    EXPECT_TRUE(documented.count(route)) << route.first << " " << route.second << " is served, not documented";
  for (const auto& route : documented)
    EXPECT_TRUE(served.count(route)) << route.first << " " << route.second << " is documented, not served";
}
