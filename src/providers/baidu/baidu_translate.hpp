#pragma once
// Signer and caller for Baidu's general text translation and picture
// translation services. Endpoints below LNV_BAIDU_URL:
// /api/trans/vip/translate (5 s limit) and /api/trans/sdk/picture (10 s).
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace providers::baidu {

// NOLINTBEGIN(readability-identifier-naming): members are Baidu's reply fields
struct Result {
  std::string Source;  // "src"
  std::string Dst;     // "dst"
};

struct NormalResult {
  std::vector<Result> Results;  // "trans_result"
  std::string ErrCode;          // "error_code"; empty: success
  std::string ErrMsg;           // "error_msg"
  // "通用翻译错误，错误码：<code>，错误信息：<msg>", none on success.
  utils::Status Err() const;
};

struct ImageData {
  std::string From, To, SumSrc, SumDst, PasteImg;  // "from", "to", "sumSrc", "sumDst", "pasteImg"
};

struct ImageResult {
  std::int64_t ErrCode = 0;  // "code"; 0: success
  std::string ErrMsg;        // "msg"
  ImageData Data;            // "data"
  // "图片翻译错误，错误码：<code>，错误信息：<msg>", none on success.
  utils::Status Err() const;
};
// NOLINTEND(readability-identifier-naming)

// l characters of "0-9a-zA-Z" from a generator seeded with the time.
std::string Salt(int l);
// MD5 of app id + raw text + salt + secret key.
std::string GenerateSign(const std::string& appID, const std::string& text, const std::string& salt,
                         const std::string& secretKey);
// MD5 of app id + MD5(image) + salt + cuid + mac + secret key.
std::string GenerateImageSign(const std::string& appID, const std::string& image, const std::string& salt,
                              const std::string& secretKey, const std::string& cuid, const std::string& mac);

struct BaiduInfo {
  std::string appId;
  std::string secretKey;
  std::string baseUrl;  // scheme://host[:port]; the paths follow it

  // Never fails: a transport failure gives ErrCode "http.post" ("POST错误"),
  // an unreadable or undecodable reply "http.read" ("返回信息读取出错").
  // `cancel` ends the request early.
  NormalResult NormalTr(const std::string& text, const std::string& from, const std::string& to,
                        std::stop_token cancel = {}) const;
  // A transport failure gives code 500 "POST错误"; a reply that is not JSON
  // gives code 500 "返回信息读取出错" (a failure, not an empty success).
  ImageResult NormalImageTr(const std::string& imageBytes, const std::string& imageName, const std::string& from,
                            const std::string& to, std::stop_token cancel = {}) const;
};

// The text and picture replies as Baidu writes them; none when the body is
// not such a document (not JSON, or a member of the wrong type).
std::optional<NormalResult> DecodeNormal(const std::string& body);
std::optional<ImageResult> DecodeImage(const std::string& body);

}  // namespace providers::baidu
