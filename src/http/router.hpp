#pragma once
// Routing by method and exact path, plus prefix routes (the web bundle),
// global middleware run for every request, and a fallback for the rest.
//
// A RouteTable is built by one thread and then published whole to a Router;
// request threads only ever read a complete table. Routes added later (the
// API table after the store opens) are published as a new table with Update.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/context.hpp"
#include "utils/mutex.hpp"

namespace http {

struct Route {
  std::string method;
  std::string path;                      // exact path, or the prefix of a prefix route
  std::vector<Handler> handlers;         // route middleware, then the handler
  std::vector<Handler> chain;            // global middleware + handlers, built by Seal
  std::optional<std::size_t> bodyLimit;  // bytes of body the route takes; none: the table's rule
  std::vector<Handler> screen;           // checks of the head alone, run before the body is read
  std::vector<Handler> screenChain;      // global middleware + screen, built by Seal
};

class RouteTable;

// Routes below a path prefix that share middleware and head checks.
class RouteGroup {
 public:
  RouteGroup(RouteTable& table, std::string prefix, std::vector<Handler> middleware, std::vector<Handler> screen);
  void Handle(const std::string& method, const std::string& path, std::vector<Handler> handlers,
              std::optional<std::size_t> bodyLimit = std::nullopt);

 private:
  RouteTable& table_;
  std::string prefix_;
  std::vector<Handler> middleware_;
  std::vector<Handler> screen_;
};

class RouteTable {
 public:
  // Middleware run for every request, before routing, in the order added.
  void Use(Handler middleware);
  // `bodyLimit`: the most bytes of body the route takes (413 beyond it,
  // before the body is read). `screen`: checks that see the request's head
  // alone (its body empty) as soon as it is in; a check that does not call
  // Next refuses the request with the answer it wrote, and none of the body
  // is read.
  void Handle(const std::string& method, const std::string& path, std::vector<Handler> handlers,
              std::optional<std::size_t> bodyLimit = std::nullopt, std::vector<Handler> screen = {});
  // Matches `prefix` and every path below it.
  void HandlePrefix(const std::string& method, const std::string& prefix, Handler handler);
  RouteGroup Group(std::string prefix, std::vector<Handler> middleware = {}, std::vector<Handler> screen = {});
  // Answers every request that matches no route (also a known path with
  // another method).
  void NoRoute(Handler handler);

  // Body limits where routes set none: `routed` for routes, `unrouted` for
  // requests that match no route. Without this call the server's own limit
  // applies to both.
  void LimitBodies(std::size_t routed, std::size_t unrouted);
  // The body limit of the request with this method and decoded path; none
  // when the server's own applies.
  std::optional<std::size_t> BodyLimit(const std::string& method, const std::string& path) const;

  // The route for the method and decoded path, or nullptr.
  const Route* Find(const std::string& method, const std::string& path) const;

  // Every route: method, path (a prefix route's prefix) and whether it is a
  // prefix route; exact routes first, by method and path.
  struct Listed {
    std::string method, path;
    bool prefix = false;
  };
  std::vector<Listed> Routes() const;

  // Builds each route's full chain (global middleware first); Router::Publish
  // calls it before the table becomes visible.
  void Seal();

  // Runs the global middleware and the head checks of the matched route on
  // a request's head: true when they let it through, or the route has none;
  // else `refusal` holds their answer.
  bool Admits(Request& head, Response& refusal) const;

  // Runs the global middleware, then the matched route or the fallback.
  void Serve(Request& request, Response& response, bool& aborted) const;

 private:
  std::vector<Handler> middleware_;
  std::map<std::pair<std::string, std::string>, Route> exact_;
  std::vector<Route> prefixes_;
  Handler noRoute_;
  std::vector<Handler> noRouteChain_;
  std::optional<std::size_t> routedLimit_, unroutedLimit_;
};

class Router {
 public:
  Router();
  // The current table. Every table published stays alive as long as the
  // Router, so a request may keep using the one it loaded.
  const RouteTable* Table() const { return table_.load(std::memory_order_acquire); }
  void Publish(RouteTable table);
  // Copies the current table, applies `change` and publishes the result.
  void Update(const std::function<void(RouteTable&)>& change);

 private:
  void PublishLocked(RouteTable table) LNV_REQUIRES(updateMutex_);

  std::atomic<const RouteTable*> table_;
  // Held by Publish and Update, never by readers.
  utils::Mutex updateMutex_;
  std::vector<std::unique_ptr<const RouteTable>> published_ LNV_GUARDED_BY(updateMutex_);
};

}  // namespace http
