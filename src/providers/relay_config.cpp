#include "providers/relay_config.hpp"

#include "utils/json.hpp"

namespace providers {

utils::Result<RelayConfig> ParseRelayConfig(const std::string& comment) {
  auto doc = utils::ParseJson(comment);
  if (!doc) return doc.error();
  if (doc->is_null()) return RelayConfig{};
  if (!doc->is_object())
    return utils::Error{"json: cannot unmarshal " + std::string(doc->type_name()) + " into a key comment record"};
  RelayConfig config;
  for (auto [key, member] : {std::pair{"url", &RelayConfig::Url}, std::pair{"model", &RelayConfig::Model},
                             std::pair{"errMsg", &RelayConfig::ErrMsg}}) {
    const auto* v = utils::FindMember(*doc, key);
    if (!v || v->is_null()) continue;
    if (!v->is_string())
      return utils::Error{std::string("json: cannot unmarshal ") + v->type_name() + " into the text \"" + key +
                          "\" of a key comment record"};
    config.*member = v->get<std::string>();
  }
  return config;
}

std::string MarshalRelayConfig(const RelayConfig& config) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["url"] = config.Url;
  doc["model"] = config.Model;
  doc["errMsg"] = config.ErrMsg;
  return utils::MarshalJson(doc);
}

}  // namespace providers
