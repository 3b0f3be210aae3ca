#pragma once
// Whether a request comes from a page this service served itself, or from a
// program that is no web page at all. The status route answers only these:
// every route carries "Access-Control-Allow-Origin: *", so without this test
// any web site the user visits could read the status through the browser.
//
// Refused: a browser's cross-site or same-site fetch (Sec-Fetch-Site other
// than "same-origin" or "none"), an Origin other than this service's own
// ("http://" and the Host field), and a Host that is neither an IP address
// nor "localhost" (a name a rebinding attacker's DNS could point at us).
#include "http/message.hpp"

namespace app::status {

bool FromOwnPages(const http::Request& request);

}  // namespace app::status
