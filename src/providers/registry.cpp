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

Registry::Slot& Registry::SlotOf(const std::string& channel) const {
  const auto found = byName_.find(channel);
  return found != byName_.end() ? *found->second : *others_;
}

Translator& Registry::NewTranslators(const std::string& channel) {
  Slot& slot = SlotOf(channel);
  std::call_once(slot.once, [&] {
    auto created = slot.row->make({.keys = keys_, .workers = workers_, .endpoints = endpoints_});
    created->Refresh();
    slot.client = std::move(created);
    slot.ready.store(slot.client.get(), std::memory_order_release);
  });
  return *slot.client;
}

utils::Result<ImageResult> Registry::TranslateImage(const std::string& channel, const PictureRequest& request) {
  const auto picture = SlotOf(channel).row->picture;
  if (!picture) return ImageNotSupported();
  return picture(NewTranslators(channel), request);
}

Translator* Registry::Created(const std::string& channel) const {
  return SlotOf(channel).ready.load(std::memory_order_acquire);
}

}  // namespace providers
