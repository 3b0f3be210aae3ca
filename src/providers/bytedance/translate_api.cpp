#include "providers/bytedance/translate_api.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utils/json.hpp"

namespace providers::bytedance {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kVersion = "2020-06-01";

utils::Error BadReply(const std::string& what) {
  return utils::Error{"json: cannot unmarshal " + what, utils::ErrorKind::BadReply};
}

// Reads the text member `key` of `object` into `out`; absent and null leave it.
bool ReadText(const json& object, const std::string& key, std::string& out) {
  const json* v = utils::FindMember(object, key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// The two layers differ: a failed Result means the member is malformed, while an empty optional
// means that the service reported no error.
utils::Result<std::optional<ResponseError>> DecodeError(const json* v) {
  if (!v || v->is_null()) return std::optional<ResponseError>{};
  if (!v->is_object()) return BadReply("\"Error\" into an object");
  ResponseError e;
  // The service writes CodeN as a number; a text is read as well.
  const json* code = utils::FindMember(*v, "CodeN");
  // The dump of an integer is its digits, so 100009 becomes "100009", the form the client compares
  // with. A fractional number falls through to ReadText and is refused.
  if (code && code->is_number_integer()) e.CodeN = code->dump();
  else if (!ReadText(*v, "CodeN", e.CodeN)) return BadReply("\"CodeN\" into a text");
  if (!ReadText(*v, "Code", e.Code) || !ReadText(*v, "Message", e.Message)) return BadReply("\"Error\" members");
  return std::optional<ResponseError>{std::move(e)};
}

// An endpoint split into its origin ("scheme://authority"), the Host header
// that goes out for it (a default port left out, as clients send it) and its
// path prefix without a trailing slash.
struct Target {
  std::string origin, host, prefix;
};

// With scheme https, authority "h:443" and path "/v1/", the origin keeps "h:443", the host becomes
// "h" and the prefix "/v1".
Target Split(const std::string& endpoint) {
  Target t;
  const auto schemeEnd = endpoint.find("://");
  const auto start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  // When there is no slash, find gives npos, the largest value, so min picks the endpoint's size
  // and the prefix comes out empty.
  const auto slash = std::min(endpoint.find('/', start), endpoint.size());
  t.origin = endpoint.substr(0, slash);
  t.host = endpoint.substr(start, slash - start);
  t.prefix = endpoint.substr(slash);
  while (!t.prefix.empty() && t.prefix.back() == '/') t.prefix.pop_back();
  const std::string defaultPort = endpoint.starts_with("https://") ? ":443" : ":80";
  if (t.host.ends_with(defaultPort)) t.host.resize(t.host.size() - defaultPort.size());
  return t;
}

}  // namespace

ByteDanceReq ByteDanceReq::For(const std::string& from, const std::string& to, std::vector<std::string> texts) {
  // The word "auto" becomes an empty source language, which Body still writes as a member instead
  // of leaving it out.
  return {from == "auto" ? "" : from, to, std::move(texts)};
}

std::string ByteDanceReq::Body() const {
  json body = json::object();
  body["SourceLanguage"] = SourceLanguage;
  body["TargetLanguage"] = TargetLanguage;
  body["TextList"] = TextList;
  // Invalid UTF-8 in a text is replaced with U+FFFD; the library's default handler would throw
  // instead. The -1 keeps the output on one line.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

utils::Result<TranslationResp> DecodeTranslationResp(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc) return utils::Error{doc.error().message, utils::ErrorKind::BadReply};
  if (!doc->is_object()) return BadReply(std::string(doc->type_name()) + " into an answer object");
  TranslationResp out;
  if (const json* list = utils::FindMember(*doc, "TranslationList"); list && !list->is_null()) {
    if (!list->is_array()) return BadReply("\"TranslationList\" into a list");
    for (const auto& entry : *list) {
      std::string translation;
      // A null entry, or one without "Translation", counts as an empty translation. Skipping it
      // would shift the later ones against their texts, which BatchTranslate pairs by position.
      if (!entry.is_null() && (!entry.is_object() || !ReadText(entry, "Translation", translation)))
        return BadReply("a \"TranslationList\" entry");
      out.TranslationList.push_back(std::move(translation));
    }
  }
  // Without metadata ResponseMetaData stays empty, and the client then takes the reply as free of
  // service errors.
  if (const json* meta = utils::FindMember(*doc, "ResponseMetadata"); meta && !meta->is_null()) {
    if (!meta->is_object()) return BadReply("\"ResponseMetadata\" into an object");
    ResponseMetadata m;
    // Each name is paired with a pointer to its field, so one loop reads all five and can name the
    // member that has the wrong type.
    for (auto [key, field] :
         {std::pair{"RequestId", &m.RequestId}, std::pair{"Action", &m.Action}, std::pair{"Version", &m.Version},
          std::pair{"Service", &m.Service}, std::pair{"Region", &m.Region}})
      if (!ReadText(*meta, key, *field)) return BadReply(fmt::format("\"{}\" into a text", key));
    auto error = DecodeError(utils::FindMember(*meta, "Error"));
    if (!error) return error.error();
    m.Error = std::move(*error);
    out.ResponseMetaData = std::move(m);
  }
  return out;
}

std::string Describe(const ResponseError& error) {
  return "{" + error.CodeN + " " + error.Code + " " + error.Message + "}";
}

utils::Result<http::OutgoingResponse> ApiClient::Json(const std::string& action, const std::string& body,
                                                      const CallBounds& bounds) const {
  const Target target = Split(endpoint);
  const NameValues query = {{"Action", action}, {"Version", kVersion}};
  NameValues headers = {{"Host", target.host}, {"Accept", "application/json"}, {"Content-Type", "application/json"}};
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string path = target.prefix + "/";
  Sign(credentials, "POST", path, query, headers, body, now);
  std::string url = target.origin + path;
  for (std::size_t i = 0; i < query.size(); ++i)
    url += (i ? "&" : "?") + UriEncode(query[i].first) + "=" + UriEncode(query[i].second);
  http::OutgoingRequest request{.method = "POST", .url = url, .headers = std::move(headers), .body = body};
  BindToBounds(request, bounds, timeout);
  // The client's own limit holds whatever the caller's deadline: an earlier
  // deadline ends the call sooner, a later one does not lengthen it.
  request.timeout = std::min(request.timeout, timeout);
  auto reply = http::Send(request);
  if (!reply) return reply.error();
  if (reply->status < 200 || reply->status > 299)
    return utils::Error{fmt::format("api {} http code {} body {}", action, reply->status, reply->body),
                        utils::ErrorKind::HttpStatus, reply->status};
  return reply;
}

ApiClient NewApiClient(const std::string& endpoint, const std::string& accessKeyId, const std::string& secretKey) {
  // Region and service enter both the credential scope and the signing key. The time limit keeps
  // its default here and is set by the client.
  return ApiClient{
      .endpoint = endpoint,
      .credentials = {
          .accessKeyId = accessKeyId, .secretKey = secretKey, .region = "cn-north-1", .service = "translate"}};
}

}  // namespace providers::bytedance
