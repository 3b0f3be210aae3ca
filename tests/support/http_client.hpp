#pragma once
// A small blocking HTTP client for tests, over libcurl (a real client), and a
// raw socket for requests no well-behaved client would send.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct HttpAnswer {
  int status = 0;                              // 0: no answer (connection closed or failed)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // as received (not decompressed)
  std::string error;                           // curl's error text when status is 0
};

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  bool pathAsIs = false;  // send "/../" and the like unchanged
  long timeoutMs = 10000;
};

HttpAnswer Send(const HttpCall& call);
inline HttpAnswer Get(const std::string& url, std::vector<std::string> headers = {}) {
  return Send({.url = url, .headers = std::move(headers)});
}

// A connected socket to 127.0.0.1:port, or -1.
int Connect(int port);

// Sends `raw` bytes to 127.0.0.1:port and returns everything read until the
// peer closes or `timeoutMs` passes.
std::string RawExchange(int port, const std::string& raw, int timeoutMs = 5000);

// Everything `fd` gives until its peer closes, or no byte comes for
// `timeoutSeconds`; closes it.
std::string ReadToClose(int fd, int timeoutSeconds);

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// Inflates a gzip body.
std::string Gunzip(const std::string& data);

}  // namespace testsupport
