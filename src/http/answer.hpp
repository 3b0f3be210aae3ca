#pragma once
// Writing answers on a connection. A handler's answer goes out at the pace of
// a body (see Connection::WritePaced) as its status line, the handler's
// headers (without CR, LF or NUL, so none can split the head), Date,
// Content-Length (except where the status forbids a body) and Connection
// where it differs from the version's default; the body unless the request
// was HEAD. A refusal of the server's own (malformed or over a limit) is a
// short plain-text answer that closes the connection. Closing after an answer
// lingers, so that the client reads the answer before the connection resets.
#include <boost/beast/http/status.hpp>

#include "http/connection.hpp"
#include "http/message.hpp"

namespace http::server {

// Writes a handler's answer; false when the connection is to close without
// more.
bool WriteAnswer(Connection& connection, const Response& response, unsigned version, bool keepAlive, bool headMethod);
// Writes the interim "100 Continue"; false as for WriteAnswer.
bool WriteContinue(Connection& connection, unsigned version);
// Answers `status` with Connection: close, then lingers (see LingerClose).
void Reject(Connection& connection, boost::beast::http::status status, unsigned version);
// After an answer that ends the connection: stop sending, then read and drop
// what the client still sends for a short while (a second, a mebibyte at
// most) so that closing does not reset the connection before the client has
// read the answer.
void LingerClose(Connection& connection);

}  // namespace http::server
