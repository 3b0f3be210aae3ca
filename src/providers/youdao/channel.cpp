#include "providers/youdao/channel.hpp"

#include "providers/youdao/youdao_client.hpp"

namespace providers::youdao {

Channel Row() {
  return {.names = {"youdao"}, .make = [](const ClientParts& parts) -> std::shared_ptr<Translator> {
            return std::make_shared<TransYouDaoClient>(
                parts.keys, parts.workers, parts.endpoints.Url("LNV_YOUDAO_URL", "https://openapi.youdao.com"));
          }};
}

}  // namespace providers::youdao
