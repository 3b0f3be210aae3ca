#include "app/startup/routes.hpp"

#include "app/proxy_ports/proxy_ports.hpp"
#include "app/translate/trans.hpp"
#include "app/translate/trans_image.hpp"
#include "app/translate/trans_init.hpp"
#include "app/translate/trans_voice.hpp"
#include "app/web/hello_exit.hpp"
#include "app/web/request_wrapper.hpp"
#include "http/same_origin.hpp"

namespace app::startup {
namespace {

// Bodies each route takes, from what the desktop client sends: pictures and
// voice as Base64 JSON (up to 64 MiB of encoded file and the other fields);
// a chat message with its context; a batch of chat lines; small records;
// proxy records.
constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
constexpr std::size_t kFileBody = 72 * kMiB;
constexpr std::size_t kTextBody = 1 * kMiB;
constexpr std::size_t kBatchBody = 4 * kMiB;
constexpr std::size_t kRecordBody = 64 * kKiB;
// A proxy record: host, port, user name and password of at most a few
// hundred bytes each. Bounding it bounds what one proxy adds to the daemon.
constexpr std::size_t kProxyBody = 4 * kKiB;

// A handler with the parts it uses; the owner keeps them alive while the
// routes can run.
template <class Parts>
http::Handler With(const Parts& parts, void (*handler)(const Parts&, http::Context&)) {
  return [&parts, handler](http::Context& ctx) { handler(parts, ctx); };
}

}  // namespace

void Api(http::Router& router, ApiParts parts) {
  router.Update([&parts](http::RouteTable& table) {
    table.Handle("GET", "/api/hello", {web::Wrap(web::Hello)});
    // The exit and the proxy ports take no token: only programs and this
    // service's own pages may use them, never another site's page.
    table.Handle(
        "GET", "/api/exit",
        {http::OwnPagesOnly, web::Wrap([&closer = parts.closer](http::Context& ctx) { web::Exit(closer, ctx); })});
    // The translation routes pass the token gate. They are not wrapped: a
    // failure escaping one of them ends its request without an answer. A
    // request without a valid token is refused from its head, before its
    // body is read or charged to the memory budget.
    auto trans = table.Group("/api/v1/trans", {parts.tokenGate}, {parts.tokenScreen});
    trans.Handle("POST", "/text", {With(parts.text, translate::TextTrans)}, kTextBody);
    trans.Handle("POST", "/batch", {With(parts.text, translate::BatchTransText)}, kBatchBody);
    trans.Handle("POST", "/image", {With(parts.pictures, translate::TransImage)}, kFileBody);
    trans.Handle("POST", "/voice", {With(parts.voice, translate::TransVoice)}, kFileBody);
    trans.Handle("POST", "/init", {With(parts.init, translate::InitTrans)}, kRecordBody);
    trans.Handle("POST", "/ai", {translate::AICompletion}, kTextBody);
    table.Handle("POST", "/api/v1/trans/notify",
                 {[&notifier = parts.notifier](http::Context& ctx) { translate::LnvNotify(notifier, ctx); }},
                 kRecordBody);
    auto& ports = parts.proxyPorts;
    table.Handle("POST", "/api/v1/ip", {http::OwnPagesOnly, [&ports](http::Context& ctx) { ports.ProxyStart(ctx); }},
                 kProxyBody);
    table.Handle("DELETE", "/api/v1/ip", {http::OwnPagesOnly, [&ports](http::Context& ctx) { ports.ProxyStop(ctx); }},
                 kProxyBody);
  });
}

}  // namespace app::startup
