/*
 * Changes environment variables and puts them back on destruction, from a list of old values that
 * Keep extends before each change.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

namespace testsupport {
namespace {

void Put(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

}  // namespace

void ScopedEnv::Keep(const char* name) {
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::Set(const char* name, const char* value) {
  Keep(name);
  Put(name, value);
}

ScopedEnv::~ScopedEnv() {
  // Newest first: after two Sets of one unset variable the list holds unset, then the first value,
  // so unset is restored last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    Put(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }
}

}  // namespace testsupport
