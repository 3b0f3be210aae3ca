#include "embedded/files.hpp"

#include <algorithm>
#include <string>

namespace embedded {

// The generated table is sorted by path (cmake sorts the list bytewise), so
// both lookups are binary searches.
std::optional<std::string_view> Find(std::string_view path) {
  auto files = AllFiles();
  auto it =
      std::lower_bound(files.begin(), files.end(), path, [](const File& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return std::nullopt;
  return it->data;
}

bool IsFolder(std::string_view path) {
  if (path.empty()) return !AllFiles().empty();
  std::string prefix(path);
  if (prefix.back() != '/') prefix += '/';
  auto files = AllFiles();
  auto it = std::lower_bound(files.begin(), files.end(), std::string_view(prefix),
                             [](const File& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path.starts_with(prefix);
}

}  // namespace embedded
