#include "providers/baidu/baidu_client.hpp"

#include <chrono>

#include <fmt/format.h>

#include "providers/channel_names.hpp"

namespace providers::baidu {
namespace {

const char* kNoKey = "baidu translate error: 当前渠道无有效的key";
const char* kKeyRenewed = "系统错误，请联系客服或稍后再试";

bool RejectsKey(const std::string& code) { return code == "52003" || code == "54001"; }

}  // namespace

void TransBaiduClient::Refresh() {
  utils::Lock refreshing(transKeyLock_);
  auto keys = apiKeyStore_.GetAPIKeys(std::string(kBaidu.keyPool), 1);
  if (keys.empty()) return;
  auto next = std::make_shared<State>();
  next->transKey = keys.front();
  next->client = BaiduInfo{keys.front().AppId, keys.front().AppKey, baseUrl_};
  state_.Set(std::move(next));
}

utils::Result<std::string> TransBaiduClient::Translate(const TextRequest& request) {
  const auto state = state_.Get();
  if (!state->client) return utils::Error{kNoKey};
  const auto result = state->client->NormalTr(request.text, request.from, request.to, request.bounds.cancel);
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

utils::Result<std::vector<TranslateResult>> TransBaiduClient::BatchTranslate(const BatchRequest& request) {
  const auto state = state_.Get();
  if (!state->client) return utils::Error{kNoKey};
  std::vector<TranslateResult> results;
  for (const auto& text : request.texts) {
    const auto result = state->client->NormalTr(text, request.from, request.to, request.bounds.cancel);
    if (RejectsKey(result.ErrCode)) {
      Refresh();
      return utils::Error{kKeyRenewed, utils::ErrorKind::KeyRejected};
    }
    if (!result.ErrCode.empty()) return utils::Error{fmt::format("翻译失败，错误码： {}", result.ErrCode)};
    TranslateResult joined;
    for (std::size_t i = 0; i < result.Results.size(); ++i) {
      joined.source += (i ? "\n" : "") + result.Results[i].Source;
      joined.dst += (i ? "\n" : "") + result.Results[i].Dst;
    }
    results.push_back(std::move(joined));
  }
  return results;
}

utils::Result<providers::ImageResult> TransBaiduClient::TranslateImage(const PictureRequest& request) {
  const auto state = state_.Get();
  if (!state->client) return utils::Error{kNoKey};
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto result = state->client->NormalImageTr(request.image, fmt::format("{}.{}", millis, request.format),
                                                   request.from, request.to, request.bounds.cancel);
  if (!result.Err().ok()) return utils::Error{"翻译失败"};
  return providers::ImageResult{
      {"image", result.Data.PasteImg}, {"sumSrc", result.Data.SumSrc}, {"sumDst", result.Data.SumDst}};
}

}  // namespace providers::baidu
