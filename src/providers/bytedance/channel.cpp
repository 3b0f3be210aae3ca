#include "providers/bytedance/channel.hpp"

#include "providers/bytedance/bytedance_client.hpp"
#include "providers/channel_names.hpp"

namespace providers::bytedance {

Channel Row() {
  return {.names = {kByteDance.wire}, .make = [](const ClientParts& parts) -> std::shared_ptr<Translator> {
            auto client = std::make_shared<TransByteDanceClient>(
                parts.keys, parts.endpoints.Url("LNV_VOLC_URL", "https://translate.volcengineapi.com"));
            client->InitTransKey();
            return client;
          }};
}

}  // namespace providers::bytedance
