#pragma once
// Where each provider is reached: "scheme://host[:port]" without a trailing
// slash, the request paths following it; for OpenAI its API base ending in
// "/v1". A relay key carries its own address. Each provider names the
// setting of each address and its shipped default.
#include <map>
#include <string>
#include <string_view>

namespace providers {

class Endpoints {
 public:
  Endpoints() = default;
  // The addresses the settings give, by setting name (config::Settings::Urls).
  explicit Endpoints(std::map<std::string, std::string> urls) : urls_(std::move(urls)) {}

  // The address of setting `name` ("LNV_BAIDU_URL"), or `fallback` when the
  // settings give none.
  std::string Url(const std::string& name, std::string_view fallback) const {
    const auto found = urls_.find(name);
    return found == urls_.end() ? std::string(fallback) : found->second;
  }

 private:
  std::map<std::string, std::string> urls_;
};

}  // namespace providers
