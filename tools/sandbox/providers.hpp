#pragma once
// Stand-ins for the providers the back end calls directly: Baidu (text and
// picture), Youdao (text, batch, picture) and DeepL (free, pro and upro
// hosts). Each checks what the real service checks (Baidu's MD5 sign over
// the raw text, Youdao's v3 SHA-256 signature, DeepL's User-Agent,
// Authorization header and JSON body with at least one text; an unknown key
// gets DeepL's 403 with an empty body) against the keys its account server hands out, answers a
// deterministic toy translation ("【中文】<text>" for a Chinese target,
// "[<target>] <text>" otherwise), and can be told to answer a provider error
// code, a status, a wrong content type, garbage or a delay.
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "account_server.hpp"
#include "faults.hpp"
#include "http/router.hpp"

namespace sandbox {

// "【中文】<text>" for a Chinese target (zh..., ZH...), "[<target>] <text>" otherwise.
std::string ToyTranslation(const std::string& text, const std::string& target);

class ProviderServer {
 public:
  explicit ProviderServer(const AccountServer& accounts) : accounts_(accounts) {}

  // Baidu below <prefix>/baidu, Youdao below <prefix>/youdao, DeepL below
  // <prefix>/deepl-free, <prefix>/deepl-pro and <prefix>/deepl-upro.
  void Register(http::RouteTable& table, const std::string& prefix);

  // The next answers of a path ("/baidu/api/trans/vip/translate",
  // "/youdao/api", "/deepl-free/v2/translate", ...) carry these error codes
  // (Baidu "error_code", Youdao "errorCode", DeepL the HTTP status), one each.
  // A Youdao code written "=411" goes out as the JSON number 411 (Youdao's
  // own codes are texts).
  void QueueErrors(const std::string& path, std::vector<std::string> codes);
  // Youdao answers with Content-Type text/html while set.
  void SetWrongContentType(bool on);
  // DeepL translates `piece` as `translation` instead of the toy rule.
  void SetDeeplTranslation(const std::string& piece, const std::string& translation);

  void SetFault(const std::string& path, Fault fault) { faults_.Set(path, std::move(fault)); }
  void Stop() { faults_.Stop(); }
  int Calls(const std::string& path) const { return faults_.Calls(path); }
  // The User-Agent values of every request received ("" for none).
  std::set<std::string> Agents() const { return faults_.Agents(); }

  struct Received {
    std::string path;
    http::Headers headers;
    std::string body;
    std::string query;
  };
  // Every request that passed its checks, in arrival order.
  std::vector<Received> Requests() const;

 private:
  std::string NextError(const std::string& path);
  void Record(const std::string& path, const http::Request& request);
  void BaiduText(http::Context& ctx);
  void BaiduPicture(http::Context& ctx);
  void YoudaoText(http::Context& ctx, const std::string& path);
  void DeeplTranslate(http::Context& ctx, const std::string& plan, const std::string& path);

  const AccountServer& accounts_;
  Faults faults_;
  mutable std::mutex lock_;  // guards everything below
  std::map<std::string, std::deque<std::string>> errors_;
  bool wrongContentType_ = false;
  std::map<std::string, std::string> deeplTranslations_;
  std::vector<Received> requests_;
};

}  // namespace sandbox
