#include "http/same_origin.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace http {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "127.0.0.1:7583", "[::1]:7583", "localhost:7583" and the same without a
// port: names no DNS answer decides.
bool HostIsAddressOrLocalhost(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') return host.find(']') != std::string::npos;  // an IPv6 literal
  const std::string name = host.substr(0, host.find(':'));
  if (name == "localhost") return true;
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return c == '.' || std::isdigit(c); });
}

}  // namespace

bool FromOwnPages(const Request& request) {
  const std::string host = Lower(request.headers.Get("Host"));
  if (!HostIsAddressOrLocalhost(host)) return false;
  const std::string site = Lower(request.headers.Get("Sec-Fetch-Site"));
  if (!site.empty() && site != "same-origin" && site != "none") return false;
  if (request.headers.Has("Origin") && Lower(request.headers.Get("Origin")) != "http://" + host) return false;
  return true;
}

void OwnPagesOnly(Context& ctx) {
  if (!FromOwnPages(ctx.request)) {
    ctx.JSON(403, {{"msg", "this route answers this service's own pages only"}});
    return;
  }
  ctx.Next();
}

}  // namespace http
