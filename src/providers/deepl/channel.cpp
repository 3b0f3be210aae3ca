#include "providers/deepl/channel.hpp"

#include "providers/channel_names.hpp"
#include "providers/deepl/deepl_client.hpp"

namespace providers::deepl {

Channel Row() {
  return {.names = {kDeepl.wire, kDeepl.confirm}, .make = [](const ClientParts& parts) -> std::shared_ptr<Translator> {
            return std::make_shared<TransDeeplClient>(parts.keys, parts.endpoints);
          }};
}

}  // namespace providers::deepl
