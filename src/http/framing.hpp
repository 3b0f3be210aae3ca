#pragma once
// Whether a request head names its target, frames its body and names its
// host so that every reader along the way takes it the same way (RFC 9110
// §5.6.1, RFC 9112 §3.2 and §6):
//  - the target is in origin form (it starts with "/"), or "*" for OPTIONS,
//    as sent: "%2f..." is no path, whatever it decodes to;
//  - Transfer-Encoding is a comma-separated list of codings, each a token,
//    empty elements allowed; "chunked" comes once and last; HTTP/1.0 knows no
//    Transfer-Encoding, and it never stands beside a Content-Length;
//  - at most one Content-Length field, its value decimal digits;
//  - an HTTP/1.1 request names exactly one Host (HTTP/1.0 at most one), and
//    its value is one authority: a host (a name, an IPv4 address or a
//    bracketed IP literal) and an optional port, or nothing.
// A request that fails it is answered 400 and its connection closed.
#include "http/request_parser.hpp"

namespace http {

bool SoundFraming(const RequestParser::Head& head);

}  // namespace http
