/*
 * Plays a translation service for tests: it verifies the HMAC-SHA256 request signature and answers
 * with toy translations. Translate handles each request in a fixed order: injected fault, action
 * and version, signature, recording of the body, then a queued answer or a generated one.
 * CheckSignature repeats the client's signing steps with the secret of an active account-server
 * key and compares the results. The queued answers and the received bodies are shared between
 * tests and handlers, so both are touched only under lock_.
 */
#include "bytedance_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "crypto.hpp"
#include "http/url.hpp"
#include "providers.hpp"
#include "utils/json.hpp"

namespace sandbox {
namespace {

using json = nlohmann::ordered_json;
const std::string kPath = "/bytedance/";

std::string Meta(const std::string& code, const std::string& message) {
  return json{{"ResponseMetadata",
               {{"RequestId", "sandbox"},
                {"Action", "TranslateText"},
                {"Version", "2020-06-01"},
                {"Service", "translate"},
                {"Region", "cn-north-1"},
                {"Error", {{"CodeN", 100010}, {"Code", code}, {"Message", message}}}}}}
      .dump();
}

// The service's percent-encoding of query names and values.
std::string Encode(const std::string& text) {
  static const char* unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
  std::string out;
  // Bytes are taken as unsigned so that each gives two hex digits; a space becomes %20. strchr
  // also finds the string's terminator, so the test of c is what gets a zero byte encoded as %00.
  for (unsigned char c : text)
    out += std::strchr(unreserved, c) && c ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  return out;
}

// "Credential=…, SignedHeaders=…, Signature=…" after the algorithm name.
std::map<std::string, std::string> AuthorizationParts(const std::string& header) {
  std::map<std::string, std::string> parts;
  const std::string algorithm = "HMAC-SHA256 ";
  // Another algorithm yields an empty map, which CheckSignature then reports as a missing
  // credential.
  if (!header.starts_with(algorithm)) return parts;
  std::size_t start = algorithm.size();
  while (start < header.size()) {
    auto end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    auto item = header.substr(start, end - start);
    item.erase(0, item.find_first_not_of(' '));
    // Splits at the first '=' only; an item without one is dropped, and a repeated name keeps its
    // last value.
    if (auto eq = item.find('='); eq != std::string::npos) parts[item.substr(0, eq)] = item.substr(eq + 1);
    start = end + 1;
  }
  return parts;
}

// Reads a UTC time such as 20200601T000000Z, exactly 16 characters. Anything else gives 0, which
// lies far outside the accepted window and is thus refused.
std::int64_t UnixOf(const std::string& xDate) {
  std::tm t{};
  if (xDate.size() != 16 || !strptime(xDate.c_str(), "%Y%m%dT%H%M%SZ", &t)) return 0;
  return timegm(&t);
}

}  // namespace

void ByteDanceServer::Register(http::RouteTable& table, const std::string& prefix) {
  table.Handle("POST", prefix + "/", {[this](http::Context& c) { Translate(c); }});
}

// Each body answers one later request, in the order queued. An empty string uses up its turn but
// lets the generated answer through.
void ByteDanceServer::QueueBodies(std::vector<std::string> bodies) {
  std::lock_guard hold(lock_);
  for (auto& body : bodies) bodies_.push_back(std::move(body));
}

std::vector<std::string> ByteDanceServer::Bodies() const {
  std::lock_guard hold(lock_);
  return received_;
}

// Returns the reason for a refusal, or an empty string when the signature matches.
std::string ByteDanceServer::CheckSignature(const http::Request& request) const {
  auto parts = AuthorizationParts(request.headers.Get("Authorization"));
  // A missing part is inserted as an empty string, so it fails the slash check. The reference
  // outlives later insertions, as std::map does not move its elements.
  const auto& credential = parts["Credential"];
  const auto slash = credential.find('/');
  if (slash == std::string::npos) return "no credential";
  const auto accessKey = credential.substr(0, slash), scope = credential.substr(slash + 1);
  std::string secret;
  for (const auto& k : accounts_.Keys())
    if (k.channel == "byteDance" && k.status == 1 && k.appId == accessKey) secret = k.appKey;
  if (secret.empty()) return "unknown access key";

  const auto xDate = request.headers.Get("X-Date");
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (std::llabs(UnixOf(xDate) - now) > 15LL * 60) return "X-Date is not within 15 minutes";
  // For 20200601T000000Z the scope must be 20200601/cn-north-1/translate/request.
  if (scope != xDate.substr(0, 8) + "/cn-north-1/translate/request") return "wrong scope";
  if (request.headers.Get("X-Content-Sha256") != crypto::Sha256Hex(request.body)) return "wrong body hash";

  const auto& names = parts["SignedHeaders"];
  // The added semicolons make only whole names match: "x-date" is not found in "x-date-extra".
  for (const char* needed : {"host", "x-date", "x-content-sha256", "content-type"})
    if ((";" + names + ";").find(";" + std::string(needed) + ";") == std::string::npos)
      return std::string(needed) + " is not signed";
  std::string headers;
  // Headers are taken in the order SignedHeaders lists them, since the order changes the hash.
  // After the last name, start becomes size + 1 and ends the loop.
  for (std::size_t start = 0; start <= names.size();) {
    auto end = std::min(names.find(';', start), names.size());
    const auto name = names.substr(start, end - start);
    auto value = request.headers.Get(name);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    headers += name + ":" + value + "\n";
    start = end + 1;
  }
  std::string query;
  for (const auto& [name, values] : http::ParseQuery(request.rawQuery))
    for (const auto& value : values) query += (query.empty() ? "" : "&") + Encode(name) + "=" + Encode(value);
  const auto path = request.target.substr(0, request.target.find('?'));
  // Each header line already ends in a newline, so the one added here leaves a blank line before
  // the signed names.
  const auto canonical = request.method + "\n" + path + "\n" + query + "\n" + headers + "\n" + names + "\n" +
                         request.headers.Get("X-Content-Sha256");
  const auto toSign = "HMAC-SHA256\n" + xDate + "\n" + scope + "\n" + crypto::Sha256Hex(canonical);
  using crypto::Hmac;
  using crypto::Sha;
  // Each HMAC result is the key of the next step, so the order date, region, service, "request"
  // matters.
  std::string key = secret;
  for (const std::string& part :
       {xDate.substr(0, 8), std::string("cn-north-1"), std::string("translate"), std::string("request")})
    key = Hmac(Sha::Sha256, key, part);
  if (parts["Signature"] != crypto::Hex(Hmac(Sha::Sha256, key, toSign))) return "signature does not match";
  return "";
}

void ByteDanceServer::Translate(http::Context& ctx) {
  if (faults_.Intercept(kPath, ctx)) return;
  auto query = http::ParseQuery(ctx.request.rawQuery);
  // Comparing with a one-element list refuses a repeated parameter as well as a missing one.
  if (query["Action"] != std::vector<std::string>{"TranslateText"} ||
      query["Version"] != std::vector<std::string>{"2020-06-01"})
    return ctx.Data(404, "application/json", Meta("InvalidActionOrVersion", "unknown action or version"));
  if (auto refused = CheckSignature(ctx.request); !refused.empty())
    return ctx.Data(401, "application/json", Meta("SignatureDoesNotMatch", refused));
  std::string queued;
  {
    // Only requests with a valid signature are recorded, including those refused below with 400.
    // The lock is released before answering.
    std::lock_guard hold(lock_);
    received_.push_back(ctx.request.body);
    if (!bodies_.empty()) {
      queued = std::move(bodies_.front());
      bodies_.pop_front();
    }
  }
  if (!queued.empty()) return ctx.Data(200, "application/json", queued);
  auto body = utils::ParseJson(ctx.request.body);
  // The object check comes first because indexing an array by name would throw; a missing field
  // reads as null and fails its type check.
  if (!body || !body->is_object() || !(*body)["TargetLanguage"].is_string() || !(*body)["TextList"].is_array())
    return ctx.Data(400, "application/json", Meta("InvalidParameter", "bad body"));
  const auto to = (*body)["TargetLanguage"].get<std::string>();
  json list = json::array();
  // Gives one entry per text, in order; an item that is not a string is translated as empty text,
  // so positions still match.
  for (const auto& text : (*body)["TextList"])
    list.push_back({{"Translation", ToyTranslation(text.is_string() ? text.get<std::string>() : "", to)},
                    {"DetectedSourceLanguage", "en"}});
  ctx.Data(
      200, "application/json",
      json{{"TranslationList", list}, {"ResponseMetadata", {{"RequestId", "sandbox"}, {"Action", "TranslateText"}}}}
          .dump());
}

}  // namespace sandbox
