#include "providers.hpp"

#include "crypto.hpp"
#include "http/url.hpp"
#include "multipart_form.hpp"
#include "utils/json.hpp"
#include "utils/strings.hpp"

namespace sandbox {
namespace {

using json = nlohmann::ordered_json;

void Answer(http::Context& ctx, int status, const json& body, const std::string& type = "application/json") {
  ctx.Data(status, type, body.dump());
}

// Later values of a repeated name are ignored. The count() test keeps a lookup of a missing name
// from adding an empty entry, on which front() would be invalid.
std::string First(http::Query& q, const std::string& name) { return q.count(name) ? q[name].front() : ""; }

// Youdao's v3 signature: SHA-256 of appKey, the input, salt, curtime and the
// secret, where the input is q itself up to 20 characters, else its first 10
// characters, its length in characters and its last 10.
std::string YoudaoSign(const std::string& appKey, const std::string& secret, const std::string& q,
                       const std::string& salt, const std::string& curtime) {
  // Lengths and cuts are counted in characters, not bytes, so that a cut cannot fall inside a
  // multi-byte character.
  std::vector<std::size_t> starts;  // where each UTF-8 character begins
  // UTF-8 continuation bytes have the top bits 10, so a byte that does not match starts a
  // character. "中a" has four bytes and the starts 0 and 3.
  for (std::size_t i = 0; i < q.size(); ++i)
    if ((static_cast<unsigned char>(q[i]) & 0xC0) != 0x80) starts.push_back(i);
  std::string input = q;
  // starts[10] is where the eleventh character begins, so the first cut holds ten. An ASCII text
  // of 25 characters becomes its characters 0 to 9, then "25", then those from 15 on; one of
  // exactly 20 is used whole.
  if (starts.size() > 20)
    input = q.substr(0, starts[10]) + std::to_string(starts.size()) + q.substr(starts[starts.size() - 10]);
  return crypto::Sha256Hex(appKey + input + salt + curtime + secret);
}

}  // namespace

// Only "zh" and "ZH" at the start count: "zh-CN" gives the Chinese form, while "Zh" gives "[Zh] "
// and the text.
std::string ToyTranslation(const std::string& text, const std::string& target) {
  const bool chinese = target.rfind("zh", 0) == 0 || target.rfind("ZH", 0) == 0;
  return chinese ? "【中文】" + text : "[" + target + "] " + text;
}

void ProviderServer::Register(http::RouteTable& table, const std::string& prefix) {
  table.Handle("POST", prefix + "/baidu/api/trans/vip/translate", {[this](http::Context& c) { BaiduText(c); }});
  table.Handle("POST", prefix + "/baidu/api/trans/sdk/picture", {[this](http::Context& c) { BaiduPicture(c); }});
  // Each handler gets its own copy of the path, since it runs long after the loop variable is
  // gone. YoudaoText uses it to find faults and queued errors and to choose the answer's shape.
  for (const char* path : {"/youdao/api", "/youdao/v2/api", "/youdao/ocrtransapi"})
    table.Handle("POST", prefix + path, {[this, p = std::string(path)](http::Context& c) { YoudaoText(c, p); }});
  for (const char* plan : {"free", "pro", "upro"}) {
    const std::string path = "/deepl-" + std::string(plan) + "/v2/translate";
    table.Handle("POST", prefix + path,
                 {[this, plan = std::string(plan), path](http::Context& c) { DeeplTranslate(c, plan, path); }});
  }
}

// Baidu pictures and DeepL convert the code with stoll and stoi, so codes queued for their paths
// must be numbers.
void ProviderServer::QueueErrors(const std::string& path, std::vector<std::string> codes) {
  std::lock_guard hold(lock_);
  for (auto& code : codes) errors_[path].push_back(std::move(code));
}

void ProviderServer::SetWrongContentType(bool on) {
  std::lock_guard hold(lock_);
  wrongContentType_ = on;
}

// The piece must equal a whole element of the request's "text" list; setting the same piece again
// replaces its translation.
void ProviderServer::SetDeeplTranslation(const std::string& piece, const std::string& translation) {
  std::lock_guard hold(lock_);
  deeplTranslations_[piece] = translation;
}

std::vector<ProviderServer::Received> ProviderServer::Requests() const {
  std::lock_guard hold(lock_);
  return requests_;
}

// An empty result means that nothing is queued, so an empty code cannot be used as an error. Each
// call removes the code it returns.
std::string ProviderServer::NextError(const std::string& path) {
  std::lock_guard hold(lock_);
  auto& queue = errors_[path];
  if (queue.empty()) return "";
  auto code = queue.front();
  queue.pop_front();
  return code;
}

// Takes lock_, which is not recursive, so the caller must not hold it.
void ProviderServer::Record(const std::string& path, const http::Request& request) {
  std::lock_guard hold(lock_);
  requests_.push_back({path, request.headers, request.body, request.rawQuery});
}

// All parameters come from the URL query, not from the body.
void ProviderServer::BaiduText(http::Context& ctx) {
  const std::string path = "/baidu/api/trans/vip/translate";
  if (faults_.Intercept(path, ctx)) return;
  auto q = http::ParseQuery(ctx.request.rawQuery);
  const auto text = First(q, "q"), appid = First(q, "appid"), salt = First(q, "salt"), to = First(q, "to");
  const SandboxKey* key = nullptr;
  // The list is copied into a local because key points into it; it has to live as long as key is
  // used.
  const auto keys = accounts_.Keys();
  for (const auto& k : keys)
    if (k.channel == "baidu" && k.status == 1 && k.appId == appid) key = &k;
  if (!key) return Answer(ctx, 200, {{"error_code", "52003"}, {"error_msg", "UNAUTHORIZED USER"}});
  // The signature covers the decoded text with its newlines, followed by the salt and the secret,
  // with no separators.
  if (First(q, "sign") != crypto::Md5Hex(appid + text + salt + key->appKey))
    return Answer(ctx, 200, {{"error_code", "54001"}, {"error_msg", "Invalid Sign"}});
  Record(path, ctx.request);
  if (auto code = NextError(path); !code.empty())
    return Answer(ctx, 200, {{"error_code", code}, {"error_msg", "sandbox error " + code}});
  // Each line becomes its own segment: "a\nb" gives two, "a\n" gives "a" and an empty one, and an
  // empty text gives a single empty segment.
  json segments = json::array();
  std::size_t start = 0;
  while (true) {
    const auto nl = text.find('\n', start);
    const auto line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    segments.push_back({{"src", line}, {"dst", ToyTranslation(line, to)}});
    // Leaves only after the push, so the last line, which has no newline after it, is kept.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  Answer(ctx, 200, {{"from", First(q, "from")}, {"to", to}, {"trans_result", segments}});
}

void ProviderServer::BaiduPicture(http::Context& ctx) {
  const std::string path = "/baidu/api/trans/sdk/picture";
  if (faults_.Intercept(path, ctx)) return;
  // Keeps only the contents by name. A part that was not sent reads as empty through [], and so
  // takes part in the signature as an empty text.
  std::map<std::string, std::string> parts;
  for (auto& [name, part] : ParseMultipart(ctx.request.headers.Get("Content-Type"), ctx.request.body))
    parts[name] = std::move(part.content);
  const SandboxKey* key = nullptr;
  const auto keys = accounts_.Keys();
  for (const auto& k : keys)
    if (k.channel == "baidu" && k.status == 1 && k.appId == parts["appid"]) key = &k;
  if (!key) return Answer(ctx, 200, {{"code", 52003}, {"msg", "UNAUTHORIZED USER"}});
  // The lookups below may add entries to parts, but a std::map does not move its elements, so this
  // reference stays valid.
  const auto& image = parts["image"];
  // The image enters the signature as its own MD5 in hex, not as raw bytes.
  const auto expected = crypto::Md5Hex(parts["appid"] + crypto::Md5Hex(image) + parts["salt"] + parts["cuid"] +
                                       parts["mac"] + key->appKey);
  // Version and paste are not part of the signed text, so they are compared on their own, with the
  // same error for the caller.
  if (parts["sign"] != expected || parts["version"] != "3" || parts["paste"] != "1")
    return Answer(ctx, 200, {{"code", 54001}, {"msg", "Invalid Sign"}});
  Record(path, ctx.request);
  // The code is a JSON number here, while BaiduText sends it as a text.
  if (auto code = NextError(path); !code.empty())
    return Answer(ctx, 200, {{"code", std::stoll(code)}, {"msg", "sandbox error " + code}});
  // The size stands in for recognised text: an image of 5 bytes gives "picture of 5 bytes", and
  // pasteImg returns the upload unchanged in Base64.
  const std::string seen = "picture of " + std::to_string(image.size()) + " bytes";
  Answer(ctx, 200,
         {{"code", 0},
          {"msg", "success"},
          {"data",
           {{"from", parts["from"]},
            {"to", parts["to"]},
            {"content", json::array()},
            {"sumSrc", seen},
            {"sumDst", ToyTranslation(seen, parts["to"])},
            {"pasteImg", crypto::Base64(image)}}}});
}

void ProviderServer::YoudaoText(http::Context& ctx, const std::string& path) {
  if (faults_.Intercept(path, ctx)) return;
  // The flag is copied in a short block of its own, since Record and NextError lock again further
  // down.
  bool wrongType;
  {
    std::lock_guard hold(lock_);
    wrongType = wrongContentType_;
  }
  // Comes before the key and signature checks, so such requests are not recorded and use up no
  // queued code.
  if (wrongType) return ctx.Data(200, "text/html", "<html>maintenance</html>");
  // The type must match exactly; an added charset parameter leads to error 101.
  if (ctx.request.headers.Get("Content-Type") != "application/x-www-form-urlencoded")
    return Answer(ctx, 200, {{"errorCode", "101"}});
  auto form = http::ParseQuery(ctx.request.body);
  const SandboxKey* key = nullptr;
  const auto keys = accounts_.Keys();
  // The form's "appKey" is compared with the account's appId; the account's own appKey field is
  // the secret that goes into the signature.
  for (const auto& k : keys)
    if (k.channel == "youdao" && k.status == 1 && k.appId == First(form, "appKey")) key = &k;
  if (!key) return Answer(ctx, 200, {{"errorCode", "108"}});
  // Repeated q values are signed as one text, joined in the order sent: q=ab and q=cd are signed
  // as "abcd".
  std::string q;
  for (const auto& v : form["q"]) q += v;
  const auto sign = YoudaoSign(key->appId, key->appKey, q, First(form, "salt"), First(form, "curtime"));
  if (First(form, "signType") != "v3" || First(form, "sign") != sign) return Answer(ctx, 200, {{"errorCode", "202"}});
  Record(path, ctx.request);
  if (auto code = NextError(path); !code.empty()) {
    // "=411" loses its first character and goes out as the number 411; "411" goes out as a text.
    if (code.starts_with('=')) return Answer(ctx, 200, {{"errorCode", std::stoll(code.substr(1))}});
    return Answer(ctx, 200, {{"errorCode", code}});
  }
  const auto to = First(form, "to");
  if (path == "/youdao/api")
    return Answer(ctx, 200, {{"errorCode", "0"}, {"query", q}, {"translation", {ToyTranslation(q, to)}}});
  // The batch answer translates every q value separately, though the signature covered them
  // joined.
  if (path == "/youdao/v2/api") {
    json results = json::array();
    for (const auto& text : form["q"]) results.push_back({{"query", text}, {"translation", ToyTranslation(text, to)}});
    return Answer(ctx, 200, {{"errorCode", "0"}, {"translateResults", results}});
  }
  // Left for the picture path. The rendered image is only a marker with the byte length of q, such
  // as "rendered:4" for "abcd".
  Answer(ctx, 200,
         {{"orientation", "UP"},
          {"lanFrom", First(form, "from")},
          {"lanTo", to},
          {"render_image", "rendered:" + std::to_string(q.size())},
          {"errorCode", "0"}});
}

void ProviderServer::DeeplTranslate(http::Context& ctx, const std::string& plan, const std::string& path) {
  if (faults_.Intercept(path, ctx)) return;
  if (ctx.request.headers.Get("User-Agent").empty())
    return Answer(ctx, 400, {{"message", "User-Agent header missing."}});
  const std::string auth = ctx.request.headers.Get("Authorization");
  const std::string prefix = "DeepL-Auth-Key ";
  const SandboxKey* key = nullptr;
  const auto keys = accounts_.Keys();
  for (const auto& k : keys)
    if (k.channel == "deepl" && k.status == 1 && auth == prefix + k.appKey && utils::EqualFold(k.comment, plan))
      key = &k;
  if (!key) return ctx.Data(403, "text/plain", "");  // DeepL refuses a key with an empty body
  if (ctx.request.headers.Get("Content-Type") != "application/json")
    return Answer(ctx, 415, {{"message", "Unsupported Media Type"}});
  auto body = utils::ParseJson(ctx.request.body);
  if (!body || !body->is_object() || (*body)["auth_key"] != key->appKey || !(*body)["target_lang"].is_string() ||
      !(*body)["text"].is_array())
    return Answer(ctx, 400, {{"message", "Bad request"}});
  if ((*body)["text"].empty()) return Answer(ctx, 400, {{"message", "Parameter 'text' not specified"}});
  Record(path, ctx.request);
  if (auto code = NextError(path); !code.empty()) return Answer(ctx, std::stoi(code), {{"message", "sandbox " + code}});
  const auto to = (*body)["target_lang"].get<std::string>();
  json translations = json::array();
  std::lock_guard hold(lock_);
  for (const auto& piece : (*body)["text"]) {
    const auto text = piece.is_string() ? piece.get<std::string>() : "";
    auto scripted = deeplTranslations_.find(text);
    translations.push_back(
        {{"detected_source_language", "EN"},
         {"text", scripted != deeplTranslations_.end() ? scripted->second : ToyTranslation(text, to)}});
  }
  Answer(ctx, 200, {{"translations", translations}});
}

}  // namespace sandbox
