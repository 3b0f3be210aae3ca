#include "providers/baidu/baidu_client.hpp"

#include <chrono>

#include <fmt/format.h>

namespace providers::baidu {
namespace {

const char* kNoKey = "baidu translate error: 当前渠道无有效的key";
const char* kKeyRenewed = "系统错误，请联系客服或稍后再试";

bool RejectsKey(const std::string& code) { return code == "52003" || code == "54001"; }

}  // namespace

void TransBaiduClient::Refresh() {
  utils::Lock refreshing(transKeyLock_);
  auto keys = apiKeyStore_.GetAPIKeys("baidu", 1);
  if (keys.empty()) return;
  auto next = std::make_shared<State>();
  next->transKey = keys.front();
  next->client = BaiduInfo{keys.front().AppId, keys.front().AppKey, baseUrl_};
  state_.Set(std::move(next));
}

utils::Result<std::string> TransBaiduClient::Translate(const Context& ctx, const std::string&, const std::string& text,
                                                       const std::string& from, const std::string& to,
                                                       const std::vector<providers::TransMsg>&, const Params*) {
  const auto state = state_.Get();
  if (!state->client) return utils::Error{kNoKey};
  const auto result = state->client->NormalTr(text, from, to, ctx.cancel);
  if (result.ErrCode.empty()) {
    std::string out;
    for (const auto& segment : result.Results) out += segment.Dst + "\n";
    return out;
  }
  if (RejectsKey(result.ErrCode)) {
    Refresh();
    return utils::Error{kKeyRenewed, utils::ErrorKind::KeyRejected};
  }
  return result.Err().error();
}

utils::Result<std::vector<TranslateResult>> TransBaiduClient::BatchTranslate(const std::string&,
                                                                             const std::vector<std::string>& texts,
                                                                             const std::string& from,
                                                                             const std::string& to) {
  const auto state = state_.Get();
  if (!state->client) return utils::Error{kNoKey};
  std::vector<TranslateResult> results;
  for (const auto& text : texts) {
    const auto result = state->client->NormalTr(text, from, to);
    if (RejectsKey(result.ErrCode)) {
      Refresh();
      return utils::Error{kKeyRenewed, utils::ErrorKind::KeyRejected};
    }
    if (!result.ErrCode.empty()) return utils::Error{fmt::format("翻译失败，错误码： {}", result.ErrCode)};
    TranslateResult joined;
    for (std::size_t i = 0; i < result.Results.size(); ++i) {
      joined.Source += (i ? "\n" : "") + result.Results[i].Source;
      joined.Dst += (i ? "\n" : "") + result.Results[i].Dst;
    }
    results.push_back(std::move(joined));
  }
  return results;
}

utils::Result<providers::ImageResult> TransBaiduClient::TranslateImage(const Context& ctx, const std::string& format,
                                                                       const std::string& imageByte,
                                                                       const std::string& from, const std::string& to,
                                                                       const std::vector<providers::TransMsg>&,
                                                                       const Params*) {
  const auto state = state_.Get();
  if (!state->client) return utils::Error{kNoKey};
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto result =
      state->client->NormalImageTr(imageByte, fmt::format("{}.{}", millis, format), from, to, ctx.cancel);
  if (!result.Err().ok()) return utils::Error{"翻译失败"};
  return providers::ImageResult{
      {"image", result.Data.PasteImg}, {"sumSrc", result.Data.SumSrc}, {"sumDst", result.Data.SumDst}};
}

}  // namespace providers::baidu
