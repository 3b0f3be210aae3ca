#pragma once
// Environment variables set (or unset) for one test; the old values come back
// when it ends, whichever way it ends.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();
  // `value` null: unset.
  void Set(const char* name, const char* value);
  // Leaves the variable as it is, to be put back at the end (for code under
  // test that changes it).
  void Keep(const char* name);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
