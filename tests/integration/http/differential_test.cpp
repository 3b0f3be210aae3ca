// Raw requests sent both to our server and to Node's strict HTTP server
// (llhttp): whatever Node refuses we refuse too, and where both serve
// requests from the same bytes they read the same ones. Each server answers
// every request it parses with "METHOD TARGET BODY-LENGTH", so no shape lets
// a request through here that a strict reader would refuse or read with
// another body (request smuggling).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/test_server.hpp"

using namespace testsupport;

namespace {

// Sends `raw`, ends the sending side and reads until the peer closes (or 5 s).
std::string Exchange(int port, const std::string& raw) {
  const int fd = Connect(port);
  // An empty result counts as a refusal in Read, so a failed connection is not mistaken for a
  // served request.
  if (fd < 0) return "";
  // send may accept only part of the data, so the loop goes on from the first byte not yet taken.
  // This matters for the cases of 70,000 bytes and more.
  for (std::size_t at = 0; at < raw.size();) {
    // A server may refuse and close while data is still being sent. Without MSG_NOSIGNAL the
    // resulting SIGPIPE would end the test program.
    const auto n = ::send(fd, raw.data() + at, raw.size() - at, MSG_NOSIGNAL);
    // A failed send is not an error of the test: the refusal may already be waiting to be read, so
    // the function carries on to the reading part.
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string out;
  // One deadline covers the whole answer, so a peer that sends a few bytes at a time cannot
  // stretch the wait beyond 5 s.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buf[16384];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    // The remaining time is tested first because a negative timeout would make poll wait without
    // limit.
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed and a negative value that the connection broke; in both cases
    // what has arrived so far is still judged.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// What a server made of a byte stream: the bodies of its 200 answers, in
// order (interim 1xx answers skipped), and whether it refused something (an
// answer of 400 or above, or none at all).
struct Outcome {
  std::vector<std::string> served;
  // Independent of the served list: a server can answer the first request and refuse the next, and
  // then both fields are filled.
  bool refused = false;
};

// Walks the stream answer by answer, with "at" on the start of the next head. Text that does not
// start like a status line, or a head without its end, stops the walk and leaves what was found so
// far.
Outcome Read(const std::string& stream) {
  // No bytes at all is the one refusal that the loop below cannot see.
  Outcome outcome{.refused = stream.empty()};
  std::size_t at = 0;
  while (stream.compare(at, 7, "HTTP/1.") == 0) {
    const auto headEnd = stream.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) break;
    // "HTTP/1.1" and the blank after it take 9 characters, so the status starts there, and atoi
    // stops at the blank that follows it.
    const int status = std::atoi(stream.c_str() + at + 9);
    std::optional<std::size_t> length;  // none: the body runs to the close
    // Starts after the status line. In a head without fields the first line end is also headEnd,
    // so the start lies beyond it and the loop does not run. The last field ends at headEnd too,
    // which moves "line" past it and ends the loop.
    for (auto line = stream.find("\r\n", at) + 2; line < headEnd;) {
      const auto next = stream.find("\r\n", line);
      std::string field = stream.substr(line, next - line);
      // Header names may come in either letter case. The cast is needed because tolower is
      // undefined for negative values, which a plain char can hold.
      for (auto& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // "content-length:" has 15 characters; stoul skips the blank after it.
      if (field.rfind("content-length:", 0) == 0) length = std::stoul(field.substr(15));
      line = next + 2;
    }
    at = headEnd + 4;
    // An interim answer has no body, so the next head follows directly. The "expect continue" case
    // can produce one.
    if (status / 100 == 1) continue;
    if (status >= 400) outcome.refused = true;
    const std::string body = stream.substr(at, length.value_or(std::string::npos));
    if (status == 200) outcome.served.push_back(body);
    // Advances by the bytes actually taken, not by the announced length. If the body was cut
    // short, "at" then stands at the end of the stream, where the comparison in the loop condition
    // fails cleanly; a position beyond the end would make compare throw.
    at += body.size();
  }
  return outcome;
}

std::string Show(const std::vector<std::string>& served) {
  std::string out = "[";
  // Just the opening bracket means that no entry has been written yet, so the separator starts
  // with the second: "[GET /a 0 | GET /next 0]".
  for (const auto& s : served) out += (out.size() > 1 ? " | " : "") + s;
  return out + "]";
}

struct Case {
  const char* name;
  // A std::string and not a character pointer, because some requests contain NUL bytes.
  std::string raw;
};

std::vector<Case> Cases() {
  // Follows most cases on the same connection and shows where a server believes the request before
  // it ended. If a body is read too long, this request is swallowed or damaged; if too short,
  // leftover bytes are taken for the start of a request.
  const std::string next = "GET /next HTTP/1.1\r\nHost: a\r\n\r\n";
  // Leaves the head open, so that a case can add its own fields and must supply the blank line
  // itself.
  const std::string post = "POST /p HTTP/1.1\r\nHost: a\r\n";
  // Unlike "post", this head is already complete, and a case appends only chunks and trailers.
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  std::string smallFields;  // 13,640 fields of 6 bytes: a head of 81,913 bytes
  for (int i = 0; i < 13640; ++i) smallFields += "a: b\r\n";
  // In the cases with both a length and a chunked coding, the body "0\r\n\r\n" is exactly 5 bytes
  // long. A server going by the length would report "POST /p 5" and one going by the chunks "POST
  // /p 0", so the two readings differ although both end at the same byte. Strings with a NUL
  // inside are built with an explicit length, since they would otherwise end at the NUL; the body
  // "{}\0{}}\n" counts 7.
  return {
      {"plain", "GET /a HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      // Node refuses anything after a request that closes the connection;
      // these cases send nothing after it.
      {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n"},
      {"connection close", "GET /a HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"},
      {"no Host", "GET /a HTTP/1.1\r\n\r\n" + next},
      {"two Hosts", "GET /a HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + next},
      {"Host a b", "GET /a HTTP/1.1\r\nHost: a b\r\n\r\n" + next},
      {"Host a, b", "GET /a HTTP/1.1\r\nHost: a, b\r\n\r\n" + next},
      {"length", post + "Content-Length: 5\r\n\r\nhello" + next},
      {"length and chunked", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next},
      {"chunked and length", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + next},
      {"x chunked", post + "Transfer-Encoding: x chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + next},
      {"identity chunked", post + "Transfer-Encoding: identity chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + next},
      {"chunked, identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n" + next},
      {"folded coding", post + "Transfer-Encoding: identity\r\n chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + next},
      {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next},
      {"CHUNKED", post + "Transfer-Encoding: CHUNKED\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + next},
      {"chunked with blanks", post + "Transfer-Encoding:  chunked \r\n\r\n5\r\nhello\r\n0\r\n\r\n" + next},
      {"coding name with a blank before the colon",
       post + "Transfer-Encoding : chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + next},
      {"coding name with a tab before the colon",
       post + "Transfer-Encoding\t: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + next},
      {"chunked on HTTP/1.0", "POST /p HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next},
      {"length list", post + "Content-Length: 5, 5\r\n\r\nhello" + next},
      {"two equal lengths", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello" + next},
      {"two lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!" + next},
      {"length with a sign", post + "Content-Length: +5\r\n\r\nhello" + next},
      {"negative length", post + "Content-Length: -1\r\n\r\n" + next},
      {"length 5 5", post + "Content-Length: 5 5\r\n\r\nhello" + next},
      {"huge length", post + "Content-Length: 99999999999999999999\r\n\r\n" + next},
      {"length with zeros", post + "Content-Length: 005\r\n\r\nhello" + next},
      {"hex chunk prefix", post + "Transfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n" + next},
      {"chunk size overflow",
       post + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffff1\r\nhello\r\n0\r\n\r\n" + next},
      {"chunk data too long", post + "Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n" + next},
      {"chunk without its CRLF", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloX0\r\n\r\n" + next},
      {"chunk size with a bare LF", post + "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n" + next},
      {"chunk data ending in a bare LF", chunked + "5\r\nhello\n0\r\n\r\n" + next},
      {"last chunk with a bare LF", chunked + "5\r\nhello\r\n0\n\r\n" + next},
      {"trailer field with a bare LF", chunked + "0\r\nX-T: a\n\r\n" + next},
      {"trailer end with a bare LF", chunked + "0\r\nX-T: a\r\n\n" + next},
      {"chunked body end with a bare LF", chunked + "0\r\n\n" + next},
      {"chunk extension", post + "Transfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n0\r\n\r\n" + next},
      {"chunk extension with a bare LF",
       post + "Transfer-Encoding: chunked\r\n\r\n5;a\nb\r\nhello\r\n0\r\n\r\n" + next},
      {"length in the trailer",
       post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nContent-Length: 40\r\n\r\n" + next},
      {"bare LF lines", "GET /a HTTP/1.1\nHost: a\n\n" + next},
      {"bare CR", "GET /a HTTP/1.1\rHost: a\r\n\r\n" + next},
      {"bare CR in a value", "GET /a HTTP/1.1\r\nHost: a\r\nX-A: b\rc\r\n\r\n" + next},
      {"NUL in a value", std::string("GET /a HTTP/1.1\r\nHost: a\r\nX-A: b\0c\r\n\r\n", 38) + next},
      {"NUL in the target", std::string("GET /a\0b HTTP/1.1\r\nHost: a\r\n\r\n", 29) + next},
      {"DEL in a value", "GET /a HTTP/1.1\r\nHost: a\r\nX-A: b\x7f\r\n\r\n" + next},
      {"high bytes in a value", "GET /a HTTP/1.1\r\nHost: a\r\nX-A: \xc3\xa9\r\n\r\n" + next},
      {"blank in the target", "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"folded value", "GET /a HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n" + next},
      {"blank in a name", "GET /a HTTP/1.1\r\nHost: a\r\nX A: b\r\n\r\n" + next},
      {"field without colon", "GET /a HTTP/1.1\r\nHost: a\r\nX-A\r\n\r\n" + next},
      {"empty name", "GET /a HTTP/1.1\r\nHost: a\r\n: b\r\n\r\n" + next},
      {"two blanks in the request line", "GET  /a HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"blank before the line end", "GET /a HTTP/1.1 \r\nHost: a\r\n\r\n" + next},
      {"HTTP/1.2", "GET /a HTTP/1.2\r\nHost: a\r\n\r\n" + next},
      {"HTTP/2.0", "GET /a HTTP/2.0\r\nHost: a\r\n\r\n" + next},
      {"lower-case version", "GET /a http/1.1\r\nHost: a\r\n\r\n" + next},
      {"lower-case method", "get /a HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"odd method", "G@T /a HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"unknown method", "UPDATE /a HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"absolute form", "GET http://a/x HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"encoded slash first", "GET %2fa HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"target without a slash", "GET a HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"query alone", "GET ?a HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"asterisk for OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"fragment", "GET /a#b HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"leading line end", "\r\nGET /a HTTP/1.1\r\nHost: a\r\n\r\n" + next},
      {"blank line before a field", "GET /a HTTP/1.1\r\n Host: a\r\n\r\n" + next},
      {"garbage after a request", "GET /a HTTP/1.1\r\nHost: a\r\n\r\nXYZ\r\n\r\n"},
      {"body on GET", "GET /a HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello" + next},
      {"expect continue", post + "Expect: 100-continue\r\nContent-Length: 5\r\n\r\nhello" + next},
      {"NUL in a body", post + "Content-Length: 7\r\n\r\n" + std::string("{}\0{}}\n", 7) + next},
      // Node serves this one (its limit misses a head split into many small
      // fields); we answer 431, as for any head over the limit.
      {"head of many small fields over the limit", "GET /a HTTP/1.1\r\nHost: a\r\n" + smallFields + "\r\n" + next},
      {"head over the limit", "GET /a HTTP/1.1\r\nHost: a\r\nX-A: " + std::string(70000, 'a') + "\r\n\r\n" + next},
      {"trailer over the limit",
       post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: " + std::string(70000, 'x') + "\r\n\r\n" + next},
  };
}

}  // namespace

// Node runs as a child process and our server inside the test. Each case is sent to both, and the
// two streams are reduced to outcomes and compared.
TEST(Differential, WhatNodesStrictParserRefusesWeRefuse) {
  const int nodePort = FreePort();
  Process node(LNV_NODE, {LNV_SOURCE_DIR "/tests/differential/strict_server.js", std::to_string(nodePort)}, {},
               std::filesystem::temp_directory_path());
  // Node needs time to start listening. Going on without it would turn each case into a failed
  // connection, so the test stops here and shows what Node wrote to its error output.
  ASSERT_TRUE(WaitForPort(nodePort, std::chrono::seconds(10))) << node.Stderr();

  http::Router router;
  http::RouteTable table;
  // With no other route in the table, requests that get past the parser end up here whatever their
  // method or target. A 404 from routing would count as a refusal in Read and hide that the parser
  // had let the request through.
  table.NoRoute([](http::Context& ctx) {
    ctx.Data(200, "text/plain",
             ctx.request.method + " " + ctx.request.target + " " + std::to_string(ctx.request.body.size()));
  });
  router.Publish(std::move(table));
  TestServer ours(router);

  for (const auto& c : Cases()) {
    // Exchange opens a new connection for each call, so bytes left over from one case cannot reach
    // the next.
    const auto theirs = Read(Exchange(nodePort, c.raw));
    const auto mine = Read(Exchange(ours.port(), c.raw));
    // The rule runs one way only: we may refuse what Node serves, as with the head of many small
    // fields, but not the reverse. An empty answer from Node also counts as its refusal.
    if (theirs.refused) {
      EXPECT_TRUE(mine.refused) << c.name << ": Node refused it, we served " << Show(mine.served);
    }
    // Where both served, they read the same requests with the same bodies.
    const auto common = std::min(mine.served.size(), theirs.served.size());
    // Only the part both lists have is compared, because either server may stop earlier than the
    // other. The bound also matters for memory: this form of std::equal reads as many entries from
    // Node's list as the first range holds, without checking its end.
    EXPECT_TRUE(std::equal(mine.served.begin(), mine.served.begin() + static_cast<std::ptrdiff_t>(common),
                           theirs.served.begin()))
        << c.name << ": we served " << Show(mine.served) << ", Node " << Show(theirs.served);
  }
}
