#pragma once
// The thread of one connection: serves its requests one after another
// (keep-alive) until the connection is to close. Each request waits at most
// the idle time for its first byte and the header time for its head (the
// connection is waiting, and so evictable, meanwhile); its framing, its
// method, its declared length against the route's limit and the route's head
// checks are judged before any of its body is read, and a refusal closes the
// connection. The body then comes at its pace, covered by the memory budget,
// and the router's current table serves it. A request whose handler aborts it
// or throws gets no answer, and whatever the reading or writing throws ends
// this connection alone. On return the connection has left the server's
// table and its socket is closed.
#include <string>

#include "http/deadline_socket.hpp"
#include "http/server_state.hpp"

namespace http::server {

// `slot` is the connection's in `state`; `remote` its peer ("ip:port").
void ServeConnection(State& state, NativeSocket fd, Slot& slot, const std::string& remote);

}  // namespace http::server
