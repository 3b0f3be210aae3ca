#pragma once
// Whether a request comes from a page this service served itself, or from a
// program that is no web page at all. Every answer carries
// "Access-Control-Allow-Origin: *" and "Access-Control-Allow-Private-Network"
// for the messaging sites' scripts, which carry the user's token; routes that
// take none (the status, the exit, the diagnostics, the proxy ports) answer
// only these requests, or any web site the user visits could read them or
// act on them through the browser.
//
// Refused: a browser's cross-site or same-site fetch (Sec-Fetch-Site other
// than "same-origin" or "none"), an Origin other than this service's own
// ("http://" and the Host field), and a Host that is neither an IP address
// nor "localhost" (a name a rebinding attacker's DNS could point at us).
#include "http/context.hpp"

namespace http {

bool FromOwnPages(const Request& request);

// Route middleware: a request FromOwnPages refuses gets 403
// {"msg":"this route answers this service's own pages only"} and the chain
// stops there, before the handler; the others go on.
void OwnPagesOnly(Context& ctx);

}  // namespace http
