#include "providers/baidu/channel.hpp"

#include "providers/baidu/baidu_client.hpp"
#include "providers/channel_names.hpp"

namespace providers::baidu {

Channel Row() {
  return {.names = {kBaidu.wire},
          .make = [](const ClientParts& parts) -> std::shared_ptr<Translator> {
            return std::make_shared<TransBaiduClient>(
                parts.keys, parts.endpoints.Url("LNV_BAIDU_URL", "https://fanyi-api.baidu.com"));
          },
          .picture =
              [](Translator& client, const PictureRequest& request) {
                return static_cast<TransBaiduClient&>(client).TranslateImage(request);
              }};
}

}  // namespace providers::baidu
