// The outgoing client (client.hpp) over WinHTTP, for the Windows build; it
// behaves as client_curl.cpp does elsewhere. WinHTTP runs asynchronously: the
// calling thread starts each step of a call (send, read the head, read a piece
// of the body) and waits; WinHTTP's status callback only records how the step
// ended and wakes it. So the calling thread alone ends a call, at its limit or
// at its caller's stop request, by closing the request handle, which cancels
// the pending step. It returns without waiting for WinHTTP to finish the
// closing (wine's WinHTTP finishes it only when a pending receive ends); the
// call's state stays with WinHTTP until then. Link with -lwinhttp.
// winsock2.h (for WSAECONNRESET) must come before windows.h.
#include <winsock2.h>

#include <windows.h>
#include <winhttp.h>

#include <mstcpip.h>  // after windows.h: tcp_keepalive

#include <algorithm>
#include <chrono>
#include <climits>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/call_failure.hpp"
#include "http/client.hpp"
#include "http/user_agent.hpp"
#include "logging/logger.hpp"
#include "platform/env.hpp"
#include "platform/utf16_windows.hpp"
#include "utils/mutex.hpp"
#include "utils/strings.hpp"

namespace http {
namespace {

// What WinHTTP needs of an http or https URL. Read here rather than by
// WinHttpCrackUrl, which wine gets wrong for an IPv6 address ("[::1]").
struct Url {
  bool https = false;
  std::string host;  // an IPv6 address keeps its brackets, as WinHttpConnect takes it
  INTERNET_PORT port = 0;
  std::string target;  // path and query, at least "/"; a fragment is not sent
};

// nullopt for another scheme, a URL with credentials, no host or a bad port.
std::optional<Url> ParseUrl(std::string_view text) {
  Url url;
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const auto scheme = text.substr(0, schemeEnd);
  url.https = utils::EqualFold(scheme, "https");
  if (!url.https && !utils::EqualFold(scheme, "http")) return std::nullopt;
  text = text.substr(schemeEnd + 3);
  text = text.substr(0, text.find('#'));
  const auto authorityEnd = std::min(text.find_first_of("/?"), text.size());
  auto authority = text.substr(0, authorityEnd);
  url.target = text.substr(authorityEnd);
  if (url.target.empty() || url.target.front() == '?') url.target.insert(0, "/");
  unsigned port = url.https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  if (const auto colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    const auto digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    port = 0;
    for (char c : digits) port = port * 10 + static_cast<unsigned>(c - '0');
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || port == 0 || port > 65535 || authority.find('@') != std::string_view::npos)
    return std::nullopt;
  url.host = authority;
  url.port = static_cast<INTERNET_PORT>(port);
  return url;
}

// How a call's connections go out: directly, through WinHTTP's default proxy
// setting, or through a proxy ("host:port") the environment names.
struct Route {
  DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy;
  auto operator<=>(const Route&) const = default;
};

// WINHTTP_OPTION_TCP_KEEPALIVE, which MinGW-w64's winhttp.h does not name.
constexpr DWORD kTcpKeepAliveOption = 152;

// One WinHTTP session per route, opened at its first call and never closed.
// A session holds the kept-alive connections that calls on every thread
// reuse, and WinHTTP takes a session's proxy when the session opens, hence
// one per route. Never destroyed, like the cache of client_curl.cpp, so that
// no call on a detached thread meets a closed session while the process exits.
class Sessions {
 public:
  // Null when WinHTTP cannot open one.
  HINTERNET For(const Route& route) {
    utils::Lock hold(lock_);
    HINTERNET& session = open_[route];
    if (!session) {
      // The session's agent is the User-Agent of every request it sends.
      session = WinHttpOpen(platform::Wide(UserAgent()).c_str(), route.access,
                            route.proxy.empty() ? WINHTTP_NO_PROXY_NAME : route.proxy.c_str(), WINHTTP_NO_PROXY_BYPASS,
                            WINHTTP_FLAG_ASYNC);
      // TCP keep-alive probes notice a peer that has gone away during a call
      // without a limit (30 s idle, then every 10 s), as on Linux. Windows
      // before 10 version 2004, and wine, lack the option: calls then go
      // without probes.
      tcp_keepalive probes{1, 30000, 10000};
      if (session) WinHttpSetOption(session, kTcpKeepAliveOption, &probes, sizeof probes);
      // TLS 1.2 at least; 1.3 where the system has it (older Windows refuse
      // the flag, and then get 1.2 alone).
      DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
      if (session && !WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
      }
    }
    return session;
  }

 private:
  utils::Mutex lock_;
  std::map<Route, HINTERNET> open_ LNV_GUARDED_BY(lock_);
};

Sessions& AllSessions() {
  static auto* sessions = new Sessions;
  return *sessions;
}

// The proxy libcurl would take from the environment for a remote host:
// http_proxy (in small letters only) for http, https_proxy or HTTPS_PROXY for
// https, then all_proxy or ALL_PROXY; "" when none is set.
std::string EnvironmentProxy(bool https) {
  for (const char* name : {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : "", "all_proxy", "ALL_PROXY"})
    if (auto value = *name ? platform::GetEnv(name) : ""; !value.empty()) return value;
  return "";
}

// The hosts that bypass the proxy: no_proxy, else NO_PROXY.
std::string EnvironmentNoProxy() {
  auto list = platform::GetEnv("no_proxy");
  return list.empty() ? platform::GetEnv("NO_PROXY") : list;
}

// A proxy URL ("http://host:port/", "host:port") as the "host:port" WinHTTP
// takes, with libcurl's default port 1080 when it names none; nullopt for a
// proxy WinHTTP cannot use (another scheme, credentials).
std::optional<std::wstring> ProxyAddress(std::string url) {
  if (const auto scheme = url.find("://"); scheme != std::string::npos) {
    if (!utils::EqualFold(url.substr(0, scheme), "http")) return std::nullopt;
    url.erase(0, scheme + 3);
  }
  url.resize(std::min(url.find('/'), url.size()));
  if (url.empty() || url.find('@') != std::string::npos) return std::nullopt;
  if (const auto colon = url.rfind(':'); colon == std::string::npos || url.find(']', colon) != std::string::npos)
    url += ":1080";
  return platform::Wide(url);
}

// A short text for the WinHTTP errors a call commonly ends with (wine's
// WinHTTP passes a reset connection on as the socket's own error).
std::string Describe(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "cannot connect to the server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "host name not resolved";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
      return "connection reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "invalid answer from the server";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "secure connection failed";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "TLS handshake failed";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "certificate from an untrusted CA";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "certificate expired or not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "certificate for another host name";
    default:
      return "WinHTTP error " + std::to_string(error);
  }
}

// Which check refused a peer's certificate, from the flags of WinHTTP's
// SECURE_FAILURE callback.
std::string DescribeCertificate(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return "certificate from an untrusted CA";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return "certificate expired or not yet valid";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return "certificate for another host name";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return "certificate revoked";
  if (flags) return "certificate refused (flags " + std::to_string(flags) + ")";
  return "";
}

// Whether the TLS layer refused the peer (wine reports a refused
// certificate as a failed handshake).
bool IsTlsFailure(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return true;
    default:
      return false;
  }
}

// "https://host:port": the peer a log line names, without path or query.
std::string Peer(const Url& url) {
  return (url.https ? "https://" : "http://") + url.host + ":" + std::to_string(url.port);
}

// `certificate`: the flags of a SECURE_FAILURE callback, 0 when none came.
// A refused TLS peer is logged, as on Linux.
utils::Error Failure(const OutgoingRequest& request, const Url& url, DWORD error, DWORD certificate = 0) {
  if (error == ERROR_WINHTTP_TIMEOUT) return TimedOut(request);
  std::string reason = Describe(error);
  if (const auto detail = DescribeCertificate(certificate); !detail.empty()) reason += ": " + detail;
  if (IsTlsFailure(error)) logging::App()->Error("TLS with {} refused: {}", Peer(url), reason);
  return TransportFailed(request, reason);
}

// The state of one call that the calling thread shares with WinHTTP's
// status callback. The calling thread starts one step at a time and waits on
// `changed`; the callback only records how the step ended and wakes it, and
// never waits for the calling thread. The calling thread never waits for
// WinHTTP either once it has closed the request: WinHTTP holds the call until
// its last callback (see OnStatus), as it may still read the body or write a
// piece after a call ended early.
struct Call {
  utils::Mutex lock;
  std::condition_variable_any changed;
  bool stepEnded LNV_GUARDED_BY(lock) = false;
  DWORD error LNV_GUARDED_BY(lock) = 0;        // why the step failed; 0 when it succeeded
  DWORD bytesRead LNV_GUARDED_BY(lock) = 0;    // by the step when it was a read; 0 at the body's end
  DWORD certificate LNV_GUARDED_BY(lock) = 0;  // why the peer's certificate was refused (SECURE_FAILURE flags)
  std::string body;                            // a copy of the request's, which may be gone before WinHTTP is done
  std::vector<char> piece = std::vector<char>(64 * 1024);  // what a read fills
};

// WinHTTP's hold on a call: the context value of the call's request.
using Hold = std::shared_ptr<Call>;

// Runs on WinHTTP's threads, or on the calling thread inside the function
// that starts a step. HANDLE_CLOSING is WinHTTP's last callback for a
// request: it lets go of the call there.
void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* hold = reinterpret_cast<Hold*>(context);
  if (!hold) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete hold;
    return;
  }
  Call& call = **hold;
  utils::Lock lock(call.lock);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      call.stepEnded = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      call.stepEnded = true;
      call.bytesRead = length;
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:  // REQUEST_ERROR follows and ends the step
      call.certificate = *static_cast<DWORD*>(info);
      return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      call.stepEnded = true;
      call.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    default:
      return;
  }
  call.changed.notify_all();
}

// Closing a request cancels its pending step.
struct Closer {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, Closer>;

// The status line and header fields of the answer the request has received.
bool ReadHead(HINTERNET request, OutgoingResponse& response) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t), L'\0');
  DWORD status = 0, statusSize = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                           WINHTTP_NO_HEADER_INDEX) ||
      !WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
    return false;
  raw.resize(size / sizeof(wchar_t));
  response.status = static_cast<int>(status);
  const std::string head = platform::Utf8(raw);
  std::string_view rest = head;
  for (bool first = true; !rest.empty(); first = false) {
    const auto end = std::min(rest.find("\r\n"), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 2, rest.size()));
    if (first) {  // "HTTP/1.1 404 Not Found"
      const auto blank = line.find(' ');
      response.statusText = blank == std::string_view::npos ? "" : std::string(line.substr(blank + 1));
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      response.headers.Add(line.substr(0, colon), std::string(value));
    }
  }
  return true;
}

}  // namespace

utils::Result<OutgoingResponse> Send(const OutgoingRequest& request) {
  const auto url = ParseUrl(request.url);
  if (!url) return TransportFailed(request, "not a valid http or https URL");
  const std::wstring host = platform::Wide(url->host), target = platform::Wide(url->target);

  // Local peers (the proxy daemon, the sandbox) are reached directly; remote
  // hosts go through the proxy the environment names, unless no_proxy names
  // them, and directly when it names none, as with libcurl.
  Route route;
  if (const std::string named = EnvironmentProxy(url->https);
      !named.empty() && !IsLoopbackHost(url->host) && !NoProxyNames(EnvironmentNoProxy(), url->host)) {
    auto proxy = ProxyAddress(named);
    if (!proxy) return TransportFailed(request, "the environment names a proxy other than http://host:port");
    route = {WINHTTP_ACCESS_TYPE_NAMED_PROXY, std::move(*proxy)};
  }
  const HINTERNET session = AllSessions().For(route);
  if (!session) return TransportFailed(request, Describe(GetLastError()));

  const auto call = std::make_shared<Call>();
  // Handed to WinHTTP once the callback that lets go of it is installed.
  auto handed = std::make_unique<Hold>(call);
  const Handle connection(WinHttpConnect(session, host.c_str(), url->port, 0));
  const Handle opened(connection
                          ? WinHttpOpenRequest(connection.get(), platform::Wide(request.method).c_str(), target.c_str(),
                                               nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                                   (url->https ? WINHTTP_FLAG_SECURE : 0))
                          : nullptr);
  HINTERNET req = opened.get();
  auto context = reinterpret_cast<DWORD_PTR>(handed.get());
  if (!req || !WinHttpSetOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
      WinHttpSetStatusCallback(
          req, OnStatus,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
          0) == WINHTTP_INVALID_STATUS_CALLBACK)
    return TransportFailed(request, Describe(GetLastError()));
  handed.release();

  // Like libcurl: no cookies kept; redirects and authentication challenges
  // are answers for the caller. WinHTTP's own limits never end a call before
  // the call's limit does; connecting is limited also without one.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
  const bool timed = request.timeout.count() != 0;
  const int limit =
      timed ? static_cast<int>(std::min<std::int64_t>(request.timeout.count(), INT_MAX)) : -1;  // -1: none
  const int connectLimit = static_cast<int>((timed ? std::min(request.timeout, kConnectLimit) : kConnectLimit).count());
  if (!WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features) ||
      !WinHttpSetTimeouts(req, connectLimit, connectLimit, limit, limit))
    return TransportFailed(request, Describe(GetLastError()));
  for (const auto& [name, value] : request.headers)
    if (!WinHttpAddRequestHeaders(req, platform::Wide(name + ": " + value).c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD))
      return TransportFailed(request, Describe(GetLastError()));

  // Starts one step and waits until it ends, the limit passes or the caller
  // stops; nullopt when the step succeeded. The lock is not held while a step
  // starts: WinHTTP may call back on this thread before the start returns.
  // The caller's deadline, when it comes first, ends the wait instead: the
  // call is then cancelled, not timed out (WinHTTP's own limits are the
  // call's, later).
  const bool cancelsFirst = request.cancelAfter.count() > 0 && (!timed || request.cancelAfter <= request.timeout);
  const auto deadline = std::chrono::steady_clock::now() + (cancelsFirst ? request.cancelAfter : request.timeout);
  auto step = [&](auto start) -> std::optional<utils::Error> {
    {
      utils::Lock hold(call->lock);
      call->stepEnded = false;
      call->error = 0;
    }
    if (request.cancel.stop_requested()) return Cancelled(request);  // nothing is sent once the caller gave up
    if (!start()) return Failure(request, *url, GetLastError());
    utils::Lock hold(call->lock);
    auto ended = [&]() LNV_REQUIRES(call->lock) { return call->stepEnded; };
    if (!(timed || cancelsFirst ? call->changed.wait_until(hold, request.cancel, deadline, ended)
                                : call->changed.wait(hold, request.cancel, ended)))
      return request.cancel.stop_requested() ? Cancelled(request)
             : cancelsFirst                  ? CancelledAtDeadline(request)
                                             : TimedOut(request);
    if (call->error) return Failure(request, *url, call->error, call->certificate);
    return std::nullopt;
  };

  if (request.body) call->body = *request.body;
  const auto size = static_cast<DWORD>(call->body.size());
  void* body = request.body ? call->body.data() : WINHTTP_NO_REQUEST_DATA;
  if (auto failed =
          step([&] { return WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, size, size, context); }))
    return *failed;
  if (auto failed = step([&] { return WinHttpReceiveResponse(req, nullptr); })) return *failed;
  OutgoingResponse response;
  if (!ReadHead(req, response)) return TransportFailed(request, Describe(GetLastError()));
  // A failure after the head arrived keeps the answer's status (client.hpp).
  auto afterHead = [&](utils::Error error) {
    error.status = response.status;
    return error;
  };
  while (true) {
    if (auto failed = step(
            [&] { return WinHttpReadData(req, call->piece.data(), static_cast<DWORD>(call->piece.size()), nullptr); }))
      return afterHead(*failed);
    utils::Lock hold(call->lock);
    if (call->bytesRead == 0) break;
    if (response.body.size() + call->bytesRead > request.maxResponseBytes) return afterHead(AnswerTooLarge(request));
    response.body.append(call->piece.data(), call->bytesRead);
  }
  return response;
}

}  // namespace http
