#pragma once
// The channel table's row of this provider: An OpenAI-compatible service, at the address of its key or the public one.
#include <string>

#include "providers/channel.hpp"

namespace providers::openai {

Channel Row();

// The public API base (LNV_OPENAI_URL), for keys that name no address of
// their own; the shared AI client uses it too.
std::string PublicUrl(const Endpoints& endpoints);

}  // namespace providers::openai
