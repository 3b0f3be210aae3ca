#pragma once
// The proxy daemon's configuration documents that this back end writes and
// reads. Members are written in the daemon's order; a member marked "omitted
// when empty" is left out when it is empty or absent, the others are always
// written. Only the members this back end sets are declared.
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace proxy {

struct Auth {
  std::string password;  // always written
  std::string username;  // always written
};

struct TLS {
  std::string serverName;  // omitted when empty; a TLS without it is {}
};

// A node's connector (how the hop speaks to the proxy) or dialer (how it
// reaches it): the same members.
struct Connector {
  std::optional<Auth> auth;  // omitted when absent
  std::optional<TLS> tls;    // omitted when absent
  std::string type;          // omitted when empty
};
using Dialer = Connector;

struct Node {
  std::string addr;                    // omitted when empty
  std::optional<Connector> connector;  // omitted when absent
  std::optional<Dialer> dialer;        // omitted when absent
  std::string name;                    // omitted when empty
};

struct Hop {
  std::string name;         // omitted when empty
  std::vector<Node> nodes;  // omitted when empty
};

struct Chain {
  std::vector<Hop> hops;  // omitted when empty
  std::string name;       // omitted when empty
};

struct Handler {
  std::string chain;  // omitted when empty
  std::string type;   // omitted when empty
};

struct Listener {
  std::string type;  // omitted when empty
};

struct Service {
  std::string addr;   // omitted when empty
  Handler handler;    // always written
  Listener listener;  // always written
  std::string name;   // omitted when empty
};

// The compact JSON documents the daemon is sent.
std::string Marshal(const Service& service);
std::string Marshal(const Chain& chain);

// Of the daemon's configuration snapshot ({"services": [...], "chains":
// [...]}) the services' names and addresses, in order. A body that is not
// such a document (lists or members of the wrong JSON type included) is a
// BadReply.
struct ServiceEntry {
  std::string name;
  std::string addr;
};
utils::Result<std::vector<ServiceEntry>> ParseSnapshot(const std::string& body);

}  // namespace proxy
