#include "providers/deepl/deepl_client.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "logging/logger.hpp"
#include "providers/channel_names.hpp"
#include "utils/strings.hpp"

namespace providers::deepl {
namespace {

const char* kNoKey = "deepl translate error: 当前渠道无有效的key";

std::string Upper(std::string s) {
  // The lambda takes an unsigned char because toupper is undefined for negative values other than
  // EOF, which bytes of UTF-8 text can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The pieces' translations as one text (see endsWithPunctuation).
std::string Join(const std::vector<providers::deepl::TranslateTextResult>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string t = pieces[i].Text;
    if (i + 1 < pieces.size()) {
      out += t + (EndsWithPunctuation(t) ? " " : ". ");
      continue;
    }
    if (EndsWith(t, ".") || EndsWith(t, "。")) {
      if (EndsWith(t, ".")) t.pop_back();
      if (EndsWith(t, "。")) t.resize(t.size() - std::string_view("。").size());
    }
    out += t;
  }
  return out;
}

}  // namespace

bool EndsWithPunctuation(const std::string& text) {
  for (std::string_view mark :
       {".", "。", ":", "：", ",", "，", ";", "；", "?", "？", "!", "！", "\u2019", "'", "\"", "\u201C"})
    if (EndsWith(text, mark)) return true;
  return false;
}

void TransDeeplClient::FetchKey() {
  auto keys = apiKeyStore_.GetAPIKeys(std::string(kDeepl.keyPool), 1);
  if (keys.empty()) return;
  utils::Lock replacing(keyLock_);
  key_.Set(std::make_shared<Held<providers::TransKey>>(Held<providers::TransKey>{keys.front()}));
}

void TransDeeplClient::Refresh() { Refresh(false); }

void TransDeeplClient::Refresh(bool onlyWithoutClient) {
  const auto fetchesBefore = fetches_.load();
  utils::Lock rebuilding(clientLock_);
  if (onlyWithoutClient && client_.Get()->value) return;  // built while this one waited
  // A refresh that waited here while another fetched takes that fetch's
  // outcome: a hung account server is waited for once, not once per waiter.
  if (!key_.Get()->value && fetches_.load() == fetchesBefore) {
    ++fetches_;
    FetchKey();
  }
  // Read under the lock: a refresh that waited here must build from the key
  // as it is now, not as it was before another refresh ran.
  const auto key = key_.Get()->value;
  if (!key) return;
  auto client = providers::deepl::NewClientWithKey(key->AppKey, key->Comment, endpoints_);
  if (!client) {
    logging::App()->Error("deepl初始化失败 error: {}", client.error().message);
    return;
  }
  client_.Set(
      std::make_shared<Held<providers::deepl::Client>>(Held<providers::deepl::Client>{std::move(client.value())}));
}

void TransDeeplClient::ReloadKeyAndRefreshClients(const std::string& rejectedKey) {
  if (auto removed = apiKeyStore_.RemoveKey(rejectedKey, "", std::string(kDeepl.keyPool), 2); !removed.ok()) {
    logging::App()->Error("更新deepl key状态失败 error: {}", removed.error().message);
  } else {
    FetchKey();
  }
  Refresh();
}

std::optional<providers::deepl::Client> TransDeeplClient::CurrentClient() {
  if (!client_.Get()->value) Refresh(true);
  return client_.Get()->value;
}

utils::Result<std::string> TransDeeplClient::Translate(const TextRequest& request) {
  const auto client = CurrentClient();
  if (!client) return utils::Error{kNoKey};
  return Translate(*client, request.bounds, request.text, request.from, request.to);
}

utils::Result<std::string> TransDeeplClient::Translate(const providers::deepl::Client& client, const CallBounds& bounds,
                                                       const std::string& text, const std::string& from,
                                                       const std::string& to) {
  std::string source = from == "auto" ? "" : from;
  if (source == "EN-GB" || source == "EN-US") source = "EN";
  providers::deepl::params::TranslateTextParams p;
  p.Text = {text};
  p.SourceLang = Upper(source);
  p.TargetLang = Upper(to);
  auto outcome = client.TranslateText(bounds, p);
  if (outcome) return Join(outcome->Translations);
  const auto& error = outcome.error();
  if (!error.Is(utils::ErrorKind::HttpStatus)) {
    logging::App()->Error("deepl translate error:  {}", error.message);
    return error;
  }
  logging::App()->Error("deepl translate error: {{{} {}}}", error.message, error.status);
  if (error.status == 403 || error.status == 456) {
    logging::App()->Error("deepl error: {}", error.status == 403 ? "无效的key" : "当前周期内余额已用完");
    ReloadKeyAndRefreshClients(client.authenticationKey);
    return utils::Error{"系统错误，请联系客服或稍后再试", utils::ErrorKind::KeyRejected};
  }
  return utils::Error{fmt::format("deepl translate error: {} (status {})", error.message, error.status),
                      utils::ErrorKind::HttpStatus, error.status};
}

utils::Result<std::vector<TranslateResult>> TransDeeplClient::BatchTranslate(const BatchRequest& request) {
  const auto client = CurrentClient();  // the key store is asked at most once per batch
  if (!client) return utils::Error{kNoKey};
  std::string source = utils::EqualFold(request.from, "auto") ? "" : request.from;
  if (source == "EN-GB" || source == "EN-US") source = "EN";
  std::vector<TranslateResult> results;
  for (const auto& text : request.texts) {
    auto dst = Translate(*client, request.bounds, text, source, request.to);
    if (!dst) return dst.error();
    results.push_back({text, *dst});
  }
  return results;
}

}  // namespace providers::deepl
