#pragma once
// One row of the channel table (see channels): the channel names a client
// serves (spelt in channel_names), how the client is made and whether it
// translates pictures. Each provider folder gives its rows; the registry
// creates one client per row on first use.
#include <memory>
#include <string_view>
#include <vector>

#include "providers/endpoints.hpp"
#include "providers/translator.hpp"
#include "providers/worker.hpp"

namespace providers {

// What a client is made from; all of it outlives the client.
struct ClientParts {
  APIKeyStore& keys;
  Workers& workers;  // for clients that run work on threads of their own
  const Endpoints& endpoints;
};

struct Channel {
  // The names served, exact and case-sensitive. The one row with none serves
  // every name no other row lists.
  std::vector<std::string_view> names;
  // A new client; the registry then fetches its first key (Refresh).
  std::shared_ptr<Translator> (*make)(const ClientParts& parts);
  // The picture translation of a client `make` made; null where the channel
  // offers none (the registry then refuses with ImageNotSupported).
  utils::Result<ImageResult> (*picture)(Translator& client, const PictureRequest& request) = nullptr;
};

}  // namespace providers
