#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/env.hpp"

namespace platform {

std::string GetEnv(const char* name) {
  // An unset variable gives a null pointer, which must not reach the string constructor.
  const char* v = std::getenv(name);
  return v ? v : "";
}

void SetEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

std::vector<std::string> EnvNames() {
  std::vector<std::string> names;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    names.emplace_back(text.substr(0, text.find('=')));
  }
  return names;
}

// Applies to the whole process: a file requested with 0666 ends up as 0600.
void KeepNewFilesPrivate() { ::umask(077); }

std::string HomeDir() {
  if (auto home = GetEnv("HOME"); !home.empty()) return home;
  // The strings of pw point into this buffer, so it must outlive the copy made on return.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry also yields 0, with found left null.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  auto drive = GetEnv("HOMEDRIVE"), path = GetEnv("HOMEPATH");
  if (!drive.empty() && !path.empty()) return drive + path;
  return GetEnv("USERPROFILE");
}

}  // namespace platform
