#pragma once
// A client's key state as one immutable record: operations copy the current
// record at their start and use it throughout; a refresh publishes a new one
// (utils::Latest: the lock is held only to copy or swap the reference, never
// across a request, so an operation never waits for a running refresh).
// Holds an empty record until the first Set.
#include <memory>

#include "utils/latest.hpp"

namespace providers {

template <class T>
class Snapshot : public utils::Latest<std::shared_ptr<const T>> {
 public:
  Snapshot() : utils::Latest<std::shared_ptr<const T>>(std::make_shared<const T>()) {}
};

}  // namespace providers
