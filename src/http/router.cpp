/*
 * Matches requests to handler chains and swaps whole routing tables while requests are being
 * served. Registration only records handlers; Seal then joins them with the table-wide middleware
 * into the chains that Admits and Serve run, so a table must be sealed before it serves its
 * routes. Publishing seals a table and stores its pointer atomically; changes go into a copy,
 * never into the table being read.
 */
#include "http/router.hpp"

namespace http {

RouteGroup::RouteGroup(RouteTable& table, std::string prefix, std::vector<Handler> middleware,
                       std::vector<Handler> screen)
    : table_(table), prefix_(std::move(prefix)), middleware_(std::move(middleware)), screen_(std::move(screen)) {}

void RouteGroup::Handle(const std::string& method, const std::string& path, std::vector<Handler> handlers,
                        std::optional<std::size_t> bodyLimit) {
  std::vector<Handler> chain = middleware_;
  chain.insert(chain.end(), handlers.begin(), handlers.end());
  table_.Handle(method, prefix_ + path, std::move(chain), bodyLimit, screen_);
}

void RouteTable::Use(Handler middleware) { middleware_.push_back(std::move(middleware)); }

void RouteTable::Handle(const std::string& method, const std::string& path, std::vector<Handler> handlers,
                        std::optional<std::size_t> bodyLimit, std::vector<Handler> screen) {
  // A second registration of the same method and path replaces the first. The chains stay empty
  // until Seal.
  exact_[{method, path}] = Route{method, path, std::move(handlers), {}, bodyLimit, std::move(screen), {}};
}

void RouteTable::LimitBodies(std::size_t routed, std::size_t unrouted) {
  routedLimit_ = routed;
  unroutedLimit_ = unrouted;
}

std::optional<std::size_t> RouteTable::BodyLimit(const std::string& method, const std::string& path) const {
  const Route* route = Find(method, path);
  if (!route) return unroutedLimit_;
  // The route's own limit wins over the table's; when neither is set, the request loop falls back
  // to the server's.
  return route->bodyLimit ? route->bodyLimit : routedLimit_;
}

void RouteTable::HandlePrefix(const std::string& method, const std::string& prefix, Handler handler) {
  prefixes_.push_back(Route{method, prefix, {std::move(handler)}});
}

RouteGroup RouteTable::Group(std::string prefix, std::vector<Handler> middleware, std::vector<Handler> screen) {
  return RouteGroup(*this, std::move(prefix), std::move(middleware), std::move(screen));
}

void RouteTable::NoRoute(Handler handler) { noRoute_ = std::move(handler); }

std::vector<RouteTable::Listed> RouteTable::Routes() const {
  std::vector<Listed> routes;
  for (const auto& [key, route] : exact_) routes.push_back({route.method, route.path, false});
  for (const auto& route : prefixes_) routes.push_back({route.method, route.path, true});
  return routes;
}

const Route* RouteTable::Find(const std::string& method, const std::string& path) const {
  // An exact route beats every prefix; among prefixes the first registered wins, so "/a" added
  // before "/a/b" takes "/a/b/c". The match is on plain text: "/a" also takes "/abc".
  if (auto it = exact_.find({method, path}); it != exact_.end()) return &it->second;
  for (const auto& route : prefixes_)
    if (route.method == method && path.starts_with(route.path)) return &route;
  return nullptr;
}

bool RouteTable::Admits(Request& head, Response& refusal) const {
  const Route* route = Find(head.method, head.path);
  // Without screen handlers of its own a route skips this step, table-wide middleware included.
  // With them, that middleware runs here and again in Serve.
  if (!route || route->screen.empty()) return true;
  Context ctx(head, route->screenChain, route->path);
  ctx.Next();
  if (ctx.Completed()) return true;
  refusal = std::move(ctx.response);
  return false;
}

void RouteTable::Serve(Request& request, Response& response, bool& aborted) const {
  const Route* route = Find(request.method, request.path);
  // An unmatched request still passes through the table-wide middleware, with an empty route path.
  Context ctx(request, route ? route->chain : noRouteChain_, route ? route->path : "");
  ctx.Next();
  response = std::move(ctx.response);
  aborted = ctx.Aborted();
}

void RouteTable::Seal() {
  // Built from the recorded handlers, not from an earlier chain, so sealing a copy of a sealed
  // table does not double the middleware.
  auto build = [this](const std::vector<Handler>& handlers) {
    std::vector<Handler> chain = middleware_;
    chain.insert(chain.end(), handlers.begin(), handlers.end());
    return chain;
  };
  for (auto& [key, route] : exact_) {
    route.chain = build(route.handlers);
    route.screenChain = build(route.screen);
  }
  for (auto& route : prefixes_) route.chain = build(route.handlers);
  noRouteChain_ = build(noRoute_ ? std::vector<Handler>{noRoute_} : std::vector<Handler>{});
}

Router::Router() {
  published_.push_back(std::make_unique<const RouteTable>());
  table_.store(published_.back().get());
}

void Router::PublishLocked(RouteTable table) {
  table.Seal();
  // Earlier tables stay in the list because a request may still be using one through a plain
  // reference.
  published_.push_back(std::make_unique<const RouteTable>(std::move(table)));
  table_.store(published_.back().get(), std::memory_order_release);
}

void Router::Publish(RouteTable table) {
  utils::Lock lock(updateMutex_);
  PublishLocked(std::move(table));
}

void Router::Update(const std::function<void(RouteTable&)>& change) {
  utils::Lock lock(updateMutex_);
  // Copied under the lock, so concurrent updates build on each other; if the change throws, the
  // current table stays published.
  RouteTable next = *table_.load();
  change(next);
  PublishLocked(std::move(next));
}

}  // namespace http
