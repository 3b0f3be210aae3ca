/*
 * Keeps two lists of JSON documents, services and chains, that requests can read, extend and
 * shorten. Each handler first logs the request, then lets an injected fault answer, and only then
 * looks at the lists, so the log also holds requests that were refused or hit by a fault. A new
 * document must pass the shape checks before its name is compared with those already kept. The
 * lists and logs are guarded by lock_, which Record takes itself, so handlers call it before
 * locking.
 */
#include "proxy_daemon.hpp"

#include <initializer_list>

#include "utils/json.hpp"

namespace sandbox {
namespace {

using json = nlohmann::ordered_json;

void Answer(http::Context& ctx, int status, const std::string& msg) {
  ctx.Data(status, "application/json", json{{"msg", msg}}.dump());
}

// The members of `v` are among `allowed`, and each named text member is a text.
bool Shaped(const json& v, std::initializer_list<const char*> allowed, std::initializer_list<const char*> texts = {}) {
  // Nothing is required here: an empty object passes, and a named text is tested only if present.
  // Callers check for the members they need.
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.items()) {
    bool known = false;
    for (const char* a : allowed) known = known || key == a;
    if (!known) return false;
  }
  for (const char* t : texts)
    if (v.contains(t) && !v[t].is_string()) return false;
  return true;
}

bool TlsShaped(const json& v) { return Shaped(v, {"serverName"}, {"serverName"}); }

bool NodeShaped(const json& node) {
  if (!Shaped(node, {"addr", "connector", "dialer", "name"}, {"addr", "name"})) return false;
  if (node.contains("connector")) {
    const auto& c = node["connector"];
    if (!Shaped(c, {"auth", "tls", "type"}, {"type"})) return false;
    // Credentials may be left out, but if given they need both the user name and the password.
    if (c.contains("auth") && !(Shaped(c["auth"], {"password", "username"}, {"password", "username"}) &&
                                c["auth"].contains("password") && c["auth"].contains("username")))
      return false;
    if (c.contains("tls") && !TlsShaped(c["tls"])) return false;
  }
  if (node.contains("dialer")) {
    const auto& d = node["dialer"];
    if (!Shaped(d, {"tls", "type"}, {"type"})) return false;
    if (d.contains("tls") && !TlsShaped(d["tls"])) return false;
  }
  return true;
}

// Handler and listener are required, but an empty object is enough for either. The contains()
// tests guard the lookups in the const document.
bool ServiceShaped(const json& s) {
  return Shaped(s, {"addr", "handler", "listener", "name"}, {"addr", "name"}) && s.contains("handler") &&
         Shaped(s["handler"], {"chain", "type"}, {"chain", "type"}) && s.contains("listener") &&
         Shaped(s["listener"], {"type"}, {"type"});
}

bool ChainShaped(const json& c) {
  if (!Shaped(c, {"hops", "name"}, {"name"})) return false;
  // Hops may be missing, and so may the nodes of a hop, but when present each must be a list.
  if (!c.contains("hops")) return true;
  if (!c["hops"].is_array()) return false;
  for (const auto& hop : c["hops"]) {
    if (!Shaped(hop, {"name", "nodes"}, {"name"})) return false;
    if (!hop.contains("nodes")) continue;
    if (!hop["nodes"].is_array()) return false;
    for (const auto& node : hop["nodes"])
      if (!NodeShaped(node)) return false;
  }
  return true;
}

}  // namespace

void ProxyDaemon::Register(http::RouteTable& table, const std::string& prefix) {
  table.Handle("GET", prefix + "/config", {[this](http::Context& c) { Snapshot(c); }});
  table.Handle("POST", prefix + "/config/services", {[this](http::Context& c) { Create(c, true); }});
  table.Handle("POST", prefix + "/config/chains", {[this](http::Context& c) { Create(c, false); }});
  // Delete is given the same full prefix that is matched here, so that it can cut the name out of
  // the request path.
  const std::string services = prefix + "/config/services/", chains = prefix + "/config/chains/";
  table.HandlePrefix("DELETE", services, [this, services](http::Context& c) { Delete(c, services, true); });
  table.HandlePrefix("DELETE", chains, [this, chains](http::Context& c) { Delete(c, chains, false); });
}

std::vector<json> ProxyDaemon::Services() const {
  std::lock_guard hold(lock_);
  return services_;
}

std::vector<json> ProxyDaemon::Chains() const {
  std::lock_guard hold(lock_);
  return chains_;
}

std::vector<std::string> ProxyDaemon::Received() const {
  std::lock_guard hold(lock_);
  return received_;
}

std::vector<std::string> ProxyDaemon::Log() const {
  std::lock_guard hold(lock_);
  return log_;
}

// The document enters neither the log nor the received bodies, but its name still makes a later
// creation fail with 409.
void ProxyDaemon::AddService(json service) {
  std::lock_guard hold(lock_);
  services_.push_back(std::move(service));
}

void ProxyDaemon::Record(std::string request) {
  std::lock_guard hold(lock_);
  log_.push_back(std::move(request));
}

void ProxyDaemon::Snapshot(http::Context& ctx) {
  Record("GET /config");
  if (faults_.Intercept("/config", ctx)) return;
  // Both lists are read under one lock, so the snapshot cannot show a change halfway between them.
  std::lock_guard hold(lock_);
  json snapshot = {{"services", services_}, {"chains", chains_}};
  ctx.Data(200, "application/json", snapshot.dump());
}

// The flag chooses the path, the shape check and the list together.
void ProxyDaemon::Create(http::Context& ctx, bool service) {
  const std::string path = service ? "/config/services" : "/config/chains";
  Record("POST " + path);
  if (faults_.Intercept(path, ctx)) return;
  if (ctx.request.headers.Get("Content-Type") != "application/json") return Answer(ctx, 415, "not JSON");
  auto doc = utils::ParseJson(ctx.request.body);
  // The name is asked for separately, because the shape checks accept a document without one.
  if (!doc || !(service ? ServiceShaped(*doc) : ChainShaped(*doc)) || !doc->contains("name"))
    return Answer(ctx, 400, "invalid document");
  // Held from the search to the insertion, so two requests with the same name cannot both find it
  // free.
  std::lock_guard hold(lock_);
  auto& kept = service ? services_ : chains_;
  for (const auto& k : kept)
    if (k.value("name", "") == (*doc)["name"]) return Answer(ctx, 409, "object exists");
  kept.push_back(*doc);
  // Keeps the text as sent, since dumping the parsed document could change its spacing.
  received_.push_back(ctx.request.body);
  Answer(ctx, 200, "OK");
}

void ProxyDaemon::Delete(http::Context& ctx, const std::string& prefix, bool service) {
  // With the prefix "/p/config/services/", the path "/p/config/services/web" gives the name "web".
  const std::string name = ctx.request.path.substr(prefix.size());
  const std::string kind = service ? "/config/services/" : "/config/chains/";
  Record("DELETE " + kind + name);
  // The fault key has no name in it, so one fault covers deletions of any service, or of any
  // chain.
  if (faults_.Intercept(kind, ctx)) return;
  std::lock_guard hold(lock_);
  auto& kept = service ? services_ : chains_;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->value("name", "") != name) continue;
    // Erasing invalidates the iterator, so the method returns at once; only the first document
    // with that name is removed.
    kept.erase(it);
    return Answer(ctx, 200, "OK");
  }
  Answer(ctx, 404, "object not found");
}

}  // namespace sandbox
