#include "http/framing.hpp"

#include <boost/beast/core/string.hpp>

namespace http {
namespace {

namespace bhttp = boost::beast::http;

bool IsTchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!IsTchar(c)) return false;
  return true;
}

std::string_view TrimOws(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The codings of every Transfer-Encoding field, in order: each element a
// token (empty elements are skipped, as the list rule allows); "chunked"
// only as the very last. False for anything else; `any` tells whether there
// was a coding at all and `chunked` whether the last one is chunked.
bool ReadCodings(const RequestParser::Head& head, bool& any, bool& chunked) {
  any = chunked = false;
  for (const auto& field : head) {
    if (field.name() != bhttp::field::transfer_encoding) continue;
    std::string_view rest = field.value();
    bool nonEmpty = false;
    for (;;) {
      const auto comma = rest.find(',');
      const auto element = TrimOws(rest.substr(0, comma));
      if (!element.empty()) {
        if (!IsToken(element) || chunked) return false;  // a coding after chunked
        chunked = boost::beast::iequals(element, "chunked");
        any = nonEmpty = true;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (!nonEmpty) return false;  // a field with no coding at all
  }
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// reg-name and IPv4address of RFC 3986 (unreserved, pct-encoded and the
// sub-delimiters but the comma, which would make the value read as a list).
bool IsRegName(std::string_view host) {
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      if (i + 2 >= host.size() || !IsHexDigit(host[i + 1]) || !IsHexDigit(host[i + 2])) return false;
      i += 2;
      continue;
    }
    const bool unreserved = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            std::string_view("-._~").find(c) != std::string_view::npos;
    if (!unreserved && std::string_view("!$&'()*+;=").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// An IP literal between brackets: hexadecimal digits, colons and dots (an
// IPv6 address, with an IPv4 tail allowed), or an IPvFuture form.
bool IsIpLiteral(std::string_view inner) {
  if (inner.empty()) return false;
  if (inner.front() == 'v' || inner.front() == 'V') {
    const auto dot = inner.find('.');
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == inner.size()) return false;
    for (char c : inner.substr(1, dot - 1))
      if (!IsHexDigit(c)) return false;
    return IsRegName(inner.substr(dot + 1)) && inner.find('%') == std::string_view::npos;
  }
  if (inner.find(':') == std::string_view::npos) return false;
  for (char c : inner)
    if (!IsHexDigit(c) && c != ':' && c != '.') return false;
  return true;
}

bool IsHostAuthority(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    if (close == std::string_view::npos || !IsIpLiteral(value.substr(1, close - 1))) return false;
    host = value.substr(0, close + 1);
    if (close + 1 < value.size()) {
      if (value[close + 1] != ':') return false;
      port = value.substr(close + 2);
    }
  } else if (const auto colon = value.find(':'); colon != std::string_view::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (!IsRegName(host)) return false;
  } else if (!IsRegName(host)) {
    return false;
  }
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool SoundFraming(const RequestParser::Head& head) {
  const std::string_view target = head.target();
  if (!target.starts_with('/') && !(target == "*" && head.method() == bhttp::verb::options)) return false;
  const bool http11 = head.version() >= 11;
  bool coded = false, chunked = false;
  if (!ReadCodings(head, coded, chunked)) return false;
  if (head.count(bhttp::field::transfer_encoding) > 0) {
    if (!http11 || !coded || !chunked || head.count(bhttp::field::content_length) > 0) return false;
  }
  // One length, in decimal digits only (no list, sign or blank inside).
  if (const auto lengths = head.count(bhttp::field::content_length); lengths > 1) return false;
  else if (lengths == 1) {
    const std::string_view length = head[bhttp::field::content_length];
    if (length.empty() || length.find_first_not_of("0123456789") != std::string_view::npos) return false;
  }
  const auto hosts = head.count(bhttp::field::host);
  if (hosts > 1 || (http11 && hosts == 0)) return false;
  return hosts == 0 || IsHostAuthority(head[bhttp::field::host]);
}

}  // namespace http
