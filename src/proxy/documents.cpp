/*
 * Builds the JSON documents for the proxy daemon and reads the service list out of its snapshot.
 * Both Marshal overloads insert members into an ordered JSON object, so the order of the
 * statements is the order in the output; PutText and the ToJson helpers leave out what is empty or
 * absent. ParseSnapshot goes the other way and gives up with a BadReply at the first value of the
 * wrong type.
 */
#include "proxy/documents.hpp"

#include "utils/json.hpp"

namespace proxy {
namespace {

using json = nlohmann::ordered_json;

void PutText(json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

// Serves dialers too, since Dialer is an alias of Connector.
json ToJson(const Connector& c) {
  json out = json::object();
  // A braced list of pairs that start with a text becomes a JSON object, here with password before
  // username.
  if (c.auth) out["auth"] = {{"password", c.auth->password}, {"username", c.auth->username}};
  if (c.tls) {
    json tls = json::object();
    PutText(tls, "serverName", c.tls->serverName);
    out["tls"] = tls;
  }
  PutText(out, "type", c.type);
  return out;
}

json ToJson(const Node& n) {
  json out = json::object();
  PutText(out, "addr", n.addr);
  if (n.connector) out["connector"] = ToJson(*n.connector);
  if (n.dialer) out["dialer"] = ToJson(*n.dialer);
  PutText(out, "name", n.name);
  return out;
}

utils::Error BadReply(const std::string& message) {
  return utils::Error{"proxy daemon configuration: " + message, utils::ErrorKind::BadReply};
}

}  // namespace

std::string Marshal(const Service& s) {
  json out = json::object();
  PutText(out, "addr", s.addr);
  json handler = json::object();
  PutText(handler, "chain", s.handler.chain);
  PutText(handler, "type", s.handler.type);
  out["handler"] = handler;
  json listener = json::object();
  PutText(listener, "type", s.listener.type);
  out["listener"] = listener;
  PutText(out, "name", s.name);
  return utils::MarshalJson(out);
}

std::string Marshal(const Chain& c) {
  json out = json::object();
  // The list is added only when it has elements, so an empty chain carries no "hops": [] member.
  if (!c.hops.empty()) {
    json hops = json::array();
    for (const auto& hop : c.hops) {
      json h = json::object();
      PutText(h, "name", hop.name);
      if (!hop.nodes.empty()) {
        json nodes = json::array();
        for (const auto& node : hop.nodes) nodes.push_back(ToJson(node));
        h["nodes"] = nodes;
      }
      hops.push_back(h);
    }
    out["hops"] = hops;
  }
  PutText(out, "name", c.name);
  return utils::MarshalJson(out);
}

utils::Result<std::vector<ServiceEntry>> ParseSnapshot(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc) return BadReply(doc.error().message);
  if (!doc->is_object()) return BadReply("not an object");
  // The chains are checked for their type only; their content is not used.
  if (const json* chains = utils::FindMember(*doc, "chains"); chains && !chains->is_null() && !chains->is_array())
    return BadReply("chains is not a list");
  std::vector<ServiceEntry> services;
  const json* list = utils::FindMember(*doc, "services");
  if (!list || list->is_null()) return services;
  if (!list->is_array()) return BadReply("services is not a list");
  for (const auto& entry : *list) {
    ServiceEntry service;
    // A null entry still yields a blank ServiceEntry, so [null, {"name": "a"}] gives two entries
    // and positions match the daemon's list.
    if (entry.is_null()) {
      services.push_back(service);
      continue;
    }
    if (!entry.is_object()) return BadReply("a service is not an object");
    // Pairs a member name with the field it fills, so both follow the same rule: missing or null
    // leaves the field empty, another non-text type fails the whole snapshot.
    for (auto [key, out] : {std::pair{"name", &service.name}, {"addr", &service.addr}}) {
      const json* v = utils::FindMember(entry, key);
      if (!v || v->is_null()) continue;
      if (!v->is_string()) return BadReply(std::string("a service's ") + key + " is not a text");
      *out = v->get<std::string>();
    }
    services.push_back(std::move(service));
  }
  return services;
}

}  // namespace proxy
