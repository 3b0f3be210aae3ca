#include "http/client.hpp"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "http/call_failure.hpp"
#include "http/user_agent.hpp"
#include "logging/logger.hpp"
#include "platform/env.hpp"
#include "utils/mutex.hpp"
#include "utils/strings.hpp"

namespace http {
namespace {

// The connection and DNS caches shared by every call, and the easy handles
// of finished calls kept for the next ones (a handle keeps libcurl's own
// per-handle machinery, so a call does not build it again). libcurl calls
// the lock functions around each use of a shared part; each part has its own
// mutex, which libcurl takes and releases in pairs (the analysis cannot see
// that pairing across the two callbacks). `handlesLock_` guards the idle
// handles only.
class SharedCache {
 public:
  SharedCache() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  CURLSH* get() const { return share_; }

  // An idle handle with its options reset, or a new one (null on failure).
  CURL* Take() {
    {
      utils::Lock hold(handlesLock_);
      if (!idle_.empty()) {
        CURL* curl = idle_.back();
        idle_.pop_back();
        curl_easy_reset(curl);
        return curl;
      }
    }
    return curl_easy_init();
  }
  // The system's roots (libcurl's default bundle, as `curl` reports it) and
  // those of `caFile` in one PEM text: libcurl takes either a bundle file or
  // a blob, so the extra roots go with the system's in one blob. Read at the
  // first call that names the file, then kept; null when either cannot be
  // read.
  std::shared_ptr<const std::string> Roots(CURL* curl, const std::string& caFile) {
    utils::Lock hold(rootsLock_);
    if (rootsFile_ == caFile && roots_) return roots_;
    char* bundle = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundle);
    auto system = ReadAll(bundle ? bundle : "");
    auto extra = ReadAll(caFile);
    if (!extra || (bundle && !system)) return nullptr;
    rootsFile_ = caFile;
    roots_ = std::make_shared<const std::string>(system.value_or("") + "\n" + *extra);
    return roots_;
  }

  void Give(CURL* curl) {
    utils::Lock hold(handlesLock_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(curl);
      return;
    }
    hold.unlock();
    curl_easy_cleanup(curl);
  }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) LNV_NO_THREAD_SAFETY_ANALYSIS {
    static_cast<SharedCache*>(self)->mutexes_[data % kParts].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) LNV_NO_THREAD_SAFETY_ANALYSIS {
    static_cast<SharedCache*>(self)->mutexes_[data % kParts].unlock();
  }
  static std::optional<std::string> ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static constexpr int kParts = CURL_LOCK_DATA_LAST;
  // As many as the calls that commonly run at once (a desktop client's
  // burst of 32), so that a call under load finds one instead of building
  // and tearing down a handle; each idle one holds two descriptors
  // (libcurl's wake-up socket pair).
  static constexpr std::size_t kMaxIdleHandles = 32;
  utils::Mutex mutexes_[kParts];
  CURLSH* share_;
  utils::Mutex handlesLock_;
  std::vector<CURL*> idle_ LNV_GUARDED_BY(handlesLock_);
  utils::Mutex rootsLock_;  // guards the roots only
  std::string rootsFile_ LNV_GUARDED_BY(rootsLock_);
  std::shared_ptr<const std::string> roots_ LNV_GUARDED_BY(rootsLock_);
};

// Lives for the process: a cache, not state a test could observe. Never
// destroyed, so that the idle handles stay reachable and no call on a
// detached thread meets a destroyed cache while the process exits.
SharedCache& Cache() {
  static SharedCache* cache = new SharedCache;
  return *cache;
}

struct Transfer {
  const OutgoingRequest& request;
  OutgoingResponse response;
  bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->response.body.size() + n > t->request.maxResponseBytes) {
    t->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->response.body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new status line (after 100 Continue, say)
    auto blank = line.find(' ');
    t->response.statusText = blank == std::string_view::npos ? "" : std::string(line.substr(blank + 1));
    t->response.headers = Headers();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    t->response.headers.Add(line.substr(0, colon), std::string(value));
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->request.cancel.stop_requested() ? 1 : 0;
}

// Whether the URL names this machine's loopback interface (localhost,
// 127.0.0.0/8, [::1]).
bool ToLoopback(const std::string& url) {
  CURLU* parsed = curl_url();
  char* host = nullptr;
  bool loopback = false;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
    loopback = IsLoopbackHost(host);
  curl_free(host);
  curl_url_cleanup(parsed);
  return loopback;
}

// The failures of the TLS layer: the peer's certificate, its name, the
// protocol version or the handshake.
bool IsTlsFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// "https://host:port" of the URL: the peer a log line names, without the
// path or query (which may carry a secret).
std::string Peer(const std::string& url) {
  CURLU* parsed = curl_url();
  char* origin = nullptr;
  std::string peer = "?";
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_PATH, "", 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_QUERY, nullptr, 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &origin, CURLU_DEFAULT_PORT) == CURLUE_OK)
    peer = origin;
  while (peer.size() > 1 && peer.back() == '/') peer.pop_back();
  curl_free(origin);
  curl_url_cleanup(parsed);
  return peer;
}

}  // namespace

utils::Result<OutgoingResponse> Send(const OutgoingRequest& request) {
  CURLSH* share = Cache().get();
  CURL* curl = Cache().Take();
  if (!curl) return utils::Error{"cannot create an HTTP client"};
  // Certificates and host names are always verified, against the system's
  // roots and those of LNV_CA_FILE; TLS before 1.2 is refused.
  const std::string caFile = platform::GetEnv("LNV_CA_FILE");
  std::shared_ptr<const std::string> roots;
  if (!caFile.empty() && !(roots = Cache().Roots(curl, caFile))) {
    Cache().Give(curl);
    return TransportFailed(request, "cannot read LNV_CA_FILE");
  }
  Transfer transfer{request, {}};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // Without this libcurl would add "Expect: 100-continue" to larger bodies,
  // and a form Content-Type to a body whose caller set none.
  headers = curl_slist_append(headers, "Expect:");
  bool typed = false;
  for (const auto& [name, value] : request.headers) typed = typed || utils::EqualFold(name, "Content-Type");
  if (request.body && !typed) headers = curl_slist_append(headers, "Content-Type:");

  curl_easy_setopt(curl, CURLOPT_SHARE, share);
  // The shared cache keeps at most this many idle connections (libcurl's
  // default of 5 would close and reopen connections as soon as more than five
  // calls run at once).
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 64L);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Local peers (the proxy daemon, the sandbox) are never reached through a
  // proxy the environment names; remote hosts honour it as libcurl does.
  if (ToLoopback(request.url)) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent().c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // The caller's deadline, when it comes first, is libcurl's limit too: a
  // call that reaches it is then cancelled, not timed out.
  const bool cancelsFirst =
      request.cancelAfter.count() > 0 && (request.timeout.count() == 0 || request.cancelAfter <= request.timeout);
  const auto limit = cancelsFirst ? request.cancelAfter : request.timeout;
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectLimit.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (roots) {
    // Not copied: `roots` outlives the call, and the next call resets the handle.
    curl_blob blob{const_cast<char*>(roots->data()), roots->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const auto started = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  Cache().Give(curl);

  // A failure after the head arrived keeps the answer's status (client.hpp).
  auto failed = [&](utils::Error error) {
    error.status = static_cast<int>(status);
    return error;
  };
  if (transfer.tooLarge) return failed(AnswerTooLarge(request));
  if (rc == CURLE_ABORTED_BY_CALLBACK) return failed(Cancelled(request));
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // Connecting has its own limit. When it is shorter than the caller's
    // deadline, the limit that ended the call is the one nearer to how long
    // the call ran (libcurl may fire a limit a little early or late).
    const auto ran = std::chrono::steady_clock::now() - started;
    const bool atDeadline = cancelsFirst && (request.cancelAfter <= kConnectLimit ||
                                             ran > kConnectLimit + (request.cancelAfter - kConnectLimit) / 2);
    return failed(atDeadline ? CancelledAtDeadline(request) : TimedOut(request));
  }
  if (IsTlsFailure(rc)) {
    // libcurl's detail ("SSL certificate problem: certificate has expired")
    // says which check refused the peer; it names no secret.
    const std::string reason = *detail ? detail : curl_easy_strerror(rc);
    logging::App()->Error("TLS with {} refused: {}", Peer(request.url), reason);
    return failed(TransportFailed(request, reason));
  }
  if (rc != CURLE_OK) return failed(TransportFailed(request, curl_easy_strerror(rc)));
  transfer.response.status = static_cast<int>(status);
  return std::move(transfer.response);
}

}  // namespace http
