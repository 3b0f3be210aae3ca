#include "providers/youdao/channel.hpp"

#include "providers/channel_names.hpp"
#include "providers/youdao/youdao_client.hpp"

namespace providers::youdao {

Channel Row() {
  return {.names = {kYoudao.wire},
          .make = [](const ClientParts& parts) -> std::shared_ptr<Translator> {
            return std::make_shared<TransYouDaoClient>(
                parts.keys, parts.workers, parts.endpoints.Url("LNV_YOUDAO_URL", "https://openapi.youdao.com"));
          },
          .picture =
              [](Translator& client, const PictureRequest& request) {
                return static_cast<TransYouDaoClient&>(client).TranslateImage(request);
              }};
}

}  // namespace providers::youdao
