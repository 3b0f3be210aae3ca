/*
 * Answers translation requests by a fixed rule or with a scripted text, and logs the requests it
 * accepts. A handler checks in order for an injected fault, the token, the content type and the
 * body's shape; a request that passes them all is logged and translated. The log and the scripted
 * texts are shared with callers outside the handlers, so both sides take the same lock.
 */
#include "relay_server.hpp"

#include "http/url.hpp"
#include "utils/json.hpp"

namespace sandbox {
namespace {

using json = nlohmann::ordered_json;

void Answer(http::Context& ctx, int status, const json& body) { ctx.Data(status, "application/json", body.dump()); }

bool ChineseTarget(const std::string& to) { return to.rfind("zh", 0) == 0 || to.rfind("ZH", 0) == 0; }

}  // namespace

void RelayServer::Register(http::RouteTable& table, const std::string& prefix) {
  for (const char* provider : {"baidu", "deepl", "youdao", "google"}) {
    // The lambda copies the provider name but captures this by pointer, so the RelayServer must
    // outlive the table's handlers.
    table.Handle("POST", prefix + "/" + provider,
                 {[this, p = std::string(provider)](http::Context& c) { Translate(p, c); }});
  }
}

void RelayServer::SetTranslation(const std::string& keywords, const std::string& translation) {
  std::lock_guard hold(lock_);
  translations_[keywords] = translation;
}

std::vector<RelayRequest> RelayServer::Requests() const {
  std::lock_guard hold(lock_);
  return requests_;
}

void RelayServer::Translate(const std::string& provider, http::Context& ctx) {
  if (faults_.Intercept("/" + provider, ctx)) return;
  auto query = http::ParseQuery(ctx.request.rawQuery);
  const std::string token = query.count("token") ? query["token"].front() : "";
  // The token is checked against the provider's own channel, such as "baidu-proxy". Refusals
  // travel as HTTP 200 with the error in "code"; success is code 1.
  if (!accounts_.IsRelayToken(provider + "-proxy", token))
    return Answer(ctx, 200, {{"code", 401}, {"data", nullptr}, {"info", "invalid token"}});
  // A prefix match, so "application/json; charset=utf-8" passes too.
  if (ctx.request.headers.Get("Content-Type").rfind("application/json", 0) != 0)
    return Answer(ctx, 200, {{"code", 400}, {"data", nullptr}, {"info", "Content-Type must be application/json"}});
  auto body = utils::ParseJson(ctx.request.body);
  // is_object must come first, since looking up a name in an array or a string throws. A missing
  // field reads as null and fails is_string.
  if (!body || !body->is_object() || !(*body)["keywords"].is_string() || !(*body)["sourceLanguage"].is_string() ||
      !(*body)["targetLanguage"].is_string())
    return Answer(ctx, 200, {{"code", 400}, {"data", nullptr}, {"info", "bad request body"}});
  const auto text = (*body)["keywords"].get<std::string>();
  const auto to = (*body)["targetLanguage"].get<std::string>();
  std::string translated = ChineseTarget(to) ? "【中文】" + text : "[" + to + "] " + text;
  {
    std::lock_guard hold(lock_);
    requests_.push_back({provider, token, *body});
    // Looked up by source text alone, so a scripted text applies to any provider and target
    // language.
    if (auto scripted = translations_.find(text); scripted != translations_.end()) translated = scripted->second;
  }
  Answer(ctx, 200, {{"code", 1}, {"data", {{"text", translated}}}, {"info", ""}});
}

}  // namespace sandbox
