#pragma once
// The channel registry: one client per row of the channel table, created on
// first use behind its once-guard (the first key fetch runs inside the guard,
// so concurrent first callers wait for it), never destroyed while the
// registry lives.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "providers/channel.hpp"
#include "providers/endpoints.hpp"
#include "providers/translator.hpp"
#include "providers/worker.hpp"

namespace providers {

class Registry {
 public:
  // The clients of `table`'s rows, made with `keys`, `workers` and
  // `endpoints`, which must outlive the registry.
  Registry(const std::vector<Channel>& table, APIKeyStore& keys, Workers& workers, Endpoints endpoints);
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The client of a channel name (exact, case-sensitive): that of the row
  // listing it, else that of the row listing none.
  Translator& NewTranslators(const std::string& channel);

  // The picture translation of a channel name's client; refused with
  // ImageNotSupported, before any client is made, where its row offers none.
  utils::Result<ImageResult> TranslateImage(const std::string& channel, const PictureRequest& request);

  // The client of a channel name when it has been created, else null;
  // never creates one or waits for a creation under way.
  Translator* Created(const std::string& channel) const;

 private:
  struct Slot {
    explicit Slot(const Channel* of) : row(of) {}
    const Channel* row;
    std::once_flag once;
    std::shared_ptr<Translator> client;
    std::atomic<Translator*> ready{nullptr};  // `client` once the guard has run
  };

  Slot& SlotOf(const std::string& channel) const;

  APIKeyStore& keys_;
  Workers& workers_;
  const Endpoints endpoints_;
  std::vector<std::unique_ptr<Slot>> slots_;               // one per row, in the table's order
  std::map<std::string_view, Slot*, std::less<>> byName_;  // filled once, read only afterwards
  Slot* others_ = nullptr;                                 // the row listing no name
};

}  // namespace providers
