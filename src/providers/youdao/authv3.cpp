/*
 * Signs a Youdao parameter set in place: AddAuthParams gathers the text, CalculateSign hashes it
 * in the shortened form from SignInput.
 */
#include "providers/youdao/authv3.hpp"

#include <chrono>
#include <string_view>

#include "utils/emoji.hpp"
#include "utils/encrypt/digest.hpp"

namespace providers::youdao::authv3 {

std::string SignInput(const std::string& q) {
  std::vector<std::string_view> chars;
  utils::ForEachCodePoint(q, [&](char32_t, std::string_view bytes) { chars.push_back(bytes); });
  // Length counts code points, not bytes: 20 pass unchanged, while 25 become the first 10, "25"
  // and the last 10.
  if (chars.size() <= 20) return q;
  std::string out;
  for (std::size_t i = 0; i < 10; ++i) out += chars[i];
  out += std::to_string(chars.size());
  for (std::size_t i = chars.size() - 10; i < chars.size(); ++i) out += chars[i];
  return out;
}

std::string CalculateSign(const std::string& appKey, const std::string& appSecret, const std::string& q,
                          const std::string& salt, const std::string& curtime) {
  return utils::encrypt::Sha256Hex(appKey + SignInput(q) + salt + curtime + appSecret);
}

void AddAuthParams(const std::string& appKey, const std::string& appSecret, Params& params) {
  std::string q;
  auto values = params.find("q");
  // "img" is used only when "q" is absent; a "q" with an empty list still wins.
  if (values == params.end()) values = params.find("img");
  if (values != params.end())
    for (const auto& v : values->second) q += v;
  const auto salt = utils::encrypt::UuidV4();
  const auto curtime = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  const auto sign = CalculateSign(appKey, appSecret, q, salt, curtime);
  // The salt and time sent must be the very strings that were signed. Assignment replaces earlier
  // values, so signing the same set again leaves no duplicates.
  params["appKey"] = {appKey};
  params["salt"] = {salt};
  params["curtime"] = {curtime};
  params["signType"] = {"v3"};
  params["sign"] = {sign};
}

}  // namespace providers::youdao::authv3
