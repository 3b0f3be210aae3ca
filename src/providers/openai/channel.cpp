#include "providers/openai/channel.hpp"

#include "providers/channel_names.hpp"
#include "providers/openai/gpt_client.hpp"

namespace providers::openai {

std::string PublicUrl(const Endpoints& endpoints) {
  return endpoints.Url("LNV_OPENAI_URL", "https://api.openai.com/v1");
}

Channel Row() {
  return {.names = {kChatGpt.wire}, .make = [](const ClientParts& parts) -> std::shared_ptr<Translator> {
            return std::make_shared<TransGPTClient>(parts.keys, PublicUrl(parts.endpoints));
          }};
}

}  // namespace providers::openai
