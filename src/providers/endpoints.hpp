#pragma once
// Where each provider is reached: "scheme://host[:port]" without a trailing
// slash, the request paths following it; for OpenAI its API base ending in
// "/v1". A relay key carries its own address.
#include <string>

namespace providers {

struct Endpoints {
  std::string baidu;
  std::string youdao;
  std::string deeplFree, deeplPro, deeplUpro;
  std::string openai;
  std::string volc;  // Volcengine's API host
};

}  // namespace providers
