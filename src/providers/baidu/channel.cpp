#include "providers/baidu/channel.hpp"

#include "providers/baidu/baidu_client.hpp"

namespace providers::baidu {

Channel Row() {
  return {.names = {"baidu"}, .make = [](const ClientParts& parts) -> std::shared_ptr<Translator> {
            return std::make_shared<TransBaiduClient>(
                parts.keys, parts.endpoints.Url("LNV_BAIDU_URL", "https://fanyi-api.baidu.com"));
          }};
}

}  // namespace providers::baidu
