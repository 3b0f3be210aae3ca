#pragma once
// Where each provider is reached: "scheme://host[:port]" without a trailing
// slash, the request paths following it; for OpenAI its API base ending in
// "/v1". A relay key carries its own address.
#include <string>

#include "config/settings.hpp"

namespace providers {

struct Endpoints {
  std::string baidu;
  std::string youdao;
  std::string deeplFree, deeplPro, deeplUpro;
  std::string openai;
  std::string volc;  // Volcengine's API host
};

// The addresses the settings give.
inline Endpoints EndpointsFrom(const config::Settings& s) {
  return {.baidu = s.BaiduUrl,
          .youdao = s.YoudaoUrl,
          .deeplFree = s.DeeplFreeUrl,
          .deeplPro = s.DeeplProUrl,
          .deeplUpro = s.DeeplUproUrl,
          .openai = s.OpenaiUrl,
          .volc = s.VolcUrl};
}

}  // namespace providers
