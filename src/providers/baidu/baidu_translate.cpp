#include "providers/baidu/baidu_translate.hpp"

#include <chrono>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "http/client.hpp"
#include "http/multipart.hpp"
#include "http/url.hpp"
#include "utils/encrypt/digest.hpp"
#include "utils/json.hpp"

namespace providers::baidu {
namespace {

using json = nlohmann::ordered_json;

// A text member: absent or null leaves it empty; another type is an error.
bool ReadText(const json& object, const char* key, std::string& out) {
  const json* v = utils::FindMember(object, key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

}  // namespace

std::optional<NormalResult> DecodeNormal(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  NormalResult r;
  // Without "error_code" the field stays empty, which Err() reads as success. A code written as a
  // number is not a text member and makes the whole reply undecodable.
  if (!ReadText(*doc, "error_code", r.ErrCode) || !ReadText(*doc, "error_msg", r.ErrMsg)) return std::nullopt;
  if (const json* list = utils::FindMember(*doc, "trans_result"); list && !list->is_null()) {
    if (!list->is_array()) return std::nullopt;
    for (const auto& e : *list) {
      Result seg;
      // A null entry skips the reads and is kept as an empty segment. Any other non-object, or a
      // "src" or "dst" of the wrong type, rejects the whole reply rather than the single entry.
      if (!e.is_null() && (!e.is_object() || !ReadText(e, "src", seg.Source) || !ReadText(e, "dst", seg.Dst)))
        return std::nullopt;
      r.Results.push_back(std::move(seg));
    }
  }
  return r;
}

std::optional<ImageResult> DecodeImage(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  ImageResult r;
  if (const json* code = utils::FindMember(*doc, "code"); code && !code->is_null()) {
    // This code must be an integer, unlike the text code in DecodeNormal: 0 is accepted, "0" in
    // quotes rejects the reply.
    if (!code->is_number_integer()) return std::nullopt;
    r.ErrCode = code->get<std::int64_t>();
  }
  if (!ReadText(*doc, "msg", r.ErrMsg)) return std::nullopt;
  if (const json* data = utils::FindMember(*doc, "data"); data && !data->is_null()) {
    if (!data->is_object()) return std::nullopt;
    auto& d = r.Data;
    if (!ReadText(*data, "from", d.From) || !ReadText(*data, "to", d.To) || !ReadText(*data, "sumSrc", d.SumSrc) ||
        !ReadText(*data, "sumDst", d.SumDst) || !ReadText(*data, "pasteImg", d.PasteImg))
      return std::nullopt;
  }
  return r;
}

utils::Status NormalResult::Err() const {
  if (ErrCode.empty()) return {};
  return utils::Error{"通用翻译错误，错误码：" + ErrCode + "，错误信息：" + ErrMsg};
}

utils::Status ImageResult::Err() const {
  if (ErrCode == 0) return {};
  return utils::Error{fmt::format("图片翻译错误，错误码：{}，错误信息：{}", ErrCode, ErrMsg)};
}

std::string Salt(int l) {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::mt19937_64 gen(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  // Both bounds are inclusive: 0 to 61 index the 62 characters and keep the array's terminating
  // zero out of reach.
  std::uniform_int_distribution<int> pick(0, 61);
  std::string out;
  for (int i = 0; i < l; ++i) out += kAlphabet[pick(gen)];
  return out;
}

std::string GenerateSign(const std::string& appID, const std::string& text, const std::string& salt,
                         const std::string& secretKey) {
  return utils::encrypt::Md5Hex(appID + text + salt + secretKey);
}

std::string GenerateImageSign(const std::string& appID, const std::string& image, const std::string& salt,
                              const std::string& secretKey, const std::string& cuid, const std::string& mac) {
  return utils::encrypt::Md5Hex(appID + utils::encrypt::Md5Hex(image) + salt + cuid + mac + secretKey);
}

NormalResult BaiduInfo::NormalTr(const std::string& text, const std::string& from, const std::string& to,
                                 std::stop_token cancel) const {
  const auto salt = Salt(10);
  const auto sign = GenerateSign(appId, text, salt, secretKey);
  http::OutgoingRequest request{.method = "POST",
                                .url = baseUrl + "/api/trans/vip/translate?q=" + http::QueryEscape(text) + "&from=" +
                                       from + "&to=" + to + "&appid=" + appId + "&salt=" + salt + "&sign=" + sign,
                                .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                .body = std::string(),
                                .timeout = std::chrono::seconds(5),
                                .cancel = cancel};
  auto reply = http::Send(request);
  if (!reply) {
    std::printf("%s\n", reply.error().message.c_str());
    return {{}, "http.post", "POST错误"};
  }
  auto result = DecodeNormal(reply->body);
  if (!result) return {{}, "http.read", "返回信息读取出错"};
  return *result;
}

ImageResult BaiduInfo::NormalImageTr(const std::string& imageBytes, const std::string& imageName,
                                     const std::string& from, const std::string& to, std::stop_token cancel) const {
  const auto salt = Salt(10);
  const std::string cuid = "APICUID", mac = "mac";
  http::MultipartBody form;
  form.AddFile("image", imageName, imageBytes);
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"appid", appId},
                                    {"from", from},
                                    {"to", to},
                                    {"salt", salt},
                                    {"sign", GenerateImageSign(appId, imageBytes, salt, secretKey, cuid, mac)},
                                    {"cuid", cuid},
                                    {"mac", mac},
                                    {"version", "3"},
                                    {"paste", "1"}})
    form.AddField(name, value);
  http::OutgoingRequest request{.method = "POST",
                                .url = baseUrl + "/api/trans/sdk/picture",
                                .headers = {{"Content-Type", form.ContentType()}},
                                .body = form.Finish(),
                                .timeout = std::chrono::seconds(10),
                                .cancel = cancel};
  auto reply = http::Send(request);
  if (!reply) {
    std::printf("%s\n", reply.error().message.c_str());
    return {500, "POST错误", {}};
  }
  auto result = DecodeImage(reply->body);
  if (!result) return {500, "返回信息读取出错", {}};
  return *result;
}

}  // namespace providers::baidu
