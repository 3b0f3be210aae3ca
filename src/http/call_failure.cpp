#include "http/call_failure.hpp"

#include <fmt/format.h>

#include "utils/strings.hpp"

namespace http {
namespace {

// The first number of `host` when it is a dotted-quad IPv4 address as
// inet_pton reads one (four decimal numbers up to 255 without leading zeros),
// else -1.
int FirstOctet(std::string_view host) {
  int first = -1, count = 0;
  while (true) {
    const auto dot = host.find('.');
    const auto part = host.substr(0, dot);
    // The length limit comes before the conversion, so `value` stays at 999 or less. A closing dot
    // leaves an empty part and is refused as well.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
        part.find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    int value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    if (value > 255 || ++count > 4) return -1;
    if (count == 1) first = value;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  // Short forms do not count: "127.1" has two parts and gives -1.
  return count == 4 ? first : -1;
}

}  // namespace

std::string FailurePrefix(const OutgoingRequest& request) {
  return request.method + " " + request.url.substr(0, request.url.find('?')) + ": ";
}

utils::Error TimedOut(const OutgoingRequest& request) {
  // A timeout of zero means the call has no limit of its own, leaving connecting as the only step
  // that can time out.
  const auto limit = request.timeout.count() ? request.timeout : kConnectLimit;
  return utils::Error{fmt::format("{}no answer within {:.1f} s", FailurePrefix(request), limit.count() / 1000.0),
                      utils::ErrorKind::Timeout};
}

utils::Error Cancelled(const OutgoingRequest& request) {
  return utils::Error{FailurePrefix(request) + "cancelled", utils::ErrorKind::Transport};
}

utils::Error CancelledAtDeadline(const OutgoingRequest& request) {
  return utils::Error{FailurePrefix(request) + "cancelled", utils::ErrorKind::Timeout};
}

utils::Error AnswerTooLarge(const OutgoingRequest& request) {
  return utils::Error{
      FailurePrefix(request) + "answer larger than " + std::to_string(request.maxResponseBytes) + " bytes",
      utils::ErrorKind::BadReply};
}

utils::Error TransportFailed(const OutgoingRequest& request, std::string_view description) {
  return utils::Error{FailurePrefix(request) + std::string(description), utils::ErrorKind::Transport};
}

bool IsLoopbackHost(std::string_view host) {
  // IPv6 is matched only in the bracketed form a URL uses. "127.example.com" is no loopback host,
  // because FirstOctet refuses its second part.
  return utils::EqualFold(host, "localhost") || host == "[::1]" || FirstOctet(host) == 127;
}

bool NoProxyNames(std::string_view list, std::string_view host) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Works at any place in the list, not only when "*" stands alone.
    if (name == "*") return true;
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    // A name longer than the host cannot match, and skipping it keeps the subtraction below from
    // wrapping around.
    if (name.empty() || name.size() > host.size()) continue;
    const auto tail = host.substr(host.size() - name.size());
    // The tail must start at a dot or be the whole host: "example.com" matches "api.example.com"
    // but not "notexample.com". Testing for equal length first keeps the index from going below
    // zero.
    if (utils::EqualFold(tail, name) && (tail.size() == host.size() || host[host.size() - name.size() - 1] == '.'))
      return true;
  }
  return false;
}

}  // namespace http
