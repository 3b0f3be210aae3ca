#include "app/web/web_front.hpp"

#include <fmt/format.h>

#include <random>

#include "http/bundle.hpp"
#include "http/cors.hpp"
#include "http/diagnostics.hpp"
#include "http/gzip.hpp"
#include "http/url.hpp"
#include "utils/json.hpp"

namespace app::web {
namespace {

bool IsPhone(const std::string& userAgent) {
  for (const char* mark : {"Mobile", "Android", "iPhone", "iPad", "iPod", "Windows Phone"})
    if (userAgent.find(mark) != std::string::npos) return true;
  return false;
}

std::string RandomTag() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 35);
  std::string tag(8, ' ');
  for (auto& c : tag) c = kAlphabet[pick(generator)];
  return tag;
}

}  // namespace

void NotFound(http::Context& ctx) {
  nlohmann::ordered_json body = {{"code", 404},
                                 {"msg", fmt::format("not found '{}:{}'", ctx.request.method, ctx.request.path)},
                                 {"data", nullptr}};
  ctx.JSON(404, body);
}

void RootRedirect(http::Context& ctx) {
  std::string userAgent = ctx.request.headers.Get("User-Agent");
  std::string target = userAgent.find("Electron") != std::string::npos ? "/app/"
                       : IsPhone(userAgent)                            ? "/mobile/"
                                                                       : "/browser/";
  auto query = http::ParseQuery(ctx.request.rawQuery);
  query["f"] = {RandomTag()};
  ctx.Redirect(302, target + "?" + http::EncodeQuery(query));
}

http::RouteTable BuildWebFront(const WebFrontOptions& options) {
  http::RouteTable table;
  // Routes that take a body say how much (router/api); the others take none,
  // and a path that matches no route gets its not-found answer for at most a
  // small body.
  table.LimitBodies(0, std::size_t{64} * 1024);
  table.Use(http::Cors);
  table.Use(http::Gzip);
  http::AddDiagnostics(table);
  http::BundleSource source{options.staticEnable, options.dist, options.baseDir / options.dist};
  for (const char* prefix : {"/app/", "/browser/", "/mobile/"})
    for (const char* method : {"GET", "HEAD"})
      table.HandlePrefix(method, prefix, http::BundleHandler(prefix, source, NotFound));
  table.Handle("GET", "/", {RootRedirect});
  table.NoRoute(NotFound);
  return table;
}

}  // namespace app::web
