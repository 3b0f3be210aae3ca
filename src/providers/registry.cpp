#include "providers/registry.hpp"

namespace providers {

Registry::Registry(const std::vector<Channel>& table, APIKeyStore& keys, Workers& workers, Endpoints endpoints)
    : keys_(keys), workers_(workers), endpoints_(std::move(endpoints)) {
  for (const auto& row : table) {
    auto& slot = *slots_.emplace_back(std::make_unique<Slot>(&row));
    if (row.names.empty()) others_ = &slot;
    for (auto name : row.names) byName_.emplace(name, &slot);
  }
}

Translator& Registry::NewTranslators(const std::string& channel) {
  const auto found = byName_.find(channel);
  Slot& slot = found != byName_.end() ? *found->second : *others_;
  std::call_once(slot.once, [&] {
    auto created = slot.row->make({.keys = keys_, .workers = workers_, .endpoints = endpoints_});
    created->Refresh();
    slot.client = std::move(created);
  });
  return *slot.client;
}

}  // namespace providers
