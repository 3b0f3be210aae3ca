#pragma once
// The local stand-in for the maker's relay server: POST /relay/<provider>
// ?token=<relay token> with {"keywords","sourceLanguage","targetLanguage"}.
// It accepts only the relay token the account server handed out for that
// provider's key channel and answers a deterministic toy translation:
// "【中文】<text>" for a Chinese target, "[<target>] <text>" otherwise.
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

struct RelayRequest {
  std::string provider;  // "baidu", "deepl", "youdao", "google"
  std::string token;
  nlohmann::ordered_json body;
};

class RelayServer {
 public:
  explicit RelayServer(const AccountServer& accounts) : accounts_(accounts) {}

  // Adds POST <prefix>/<provider> for the four providers.
  void Register(http::RouteTable& table, const std::string& prefix);

  // Translates `keywords` as `translation` instead of the toy rule.
  void SetTranslation(const std::string& keywords, const std::string& translation);

  // Faults by path ("/baidu").
  void SetFault(const std::string& path, Fault fault) { faults_.Set(path, std::move(fault)); }
  void ClearFaults() { faults_.Clear(); }
  void Stop() { faults_.Stop(); }
  int Calls(const std::string& path) const { return faults_.Calls(path); }
  // The User-Agent values of every request received ("" for none).
  std::set<std::string> Agents() const { return faults_.Agents(); }
  // Every request with a valid token and body, in arrival order.
  std::vector<RelayRequest> Requests() const;

 private:
  void Translate(const std::string& provider, http::Context& ctx);

  const AccountServer& accounts_;
  Faults faults_;
  mutable std::mutex lock_;  // guards requests_ and translations_
  std::vector<RelayRequest> requests_;
  std::map<std::string, std::string> translations_;
};

}  // namespace sandbox
