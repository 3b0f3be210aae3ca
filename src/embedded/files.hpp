#pragma once
// The files under public/ compiled into the binary (see cmake/embed.cmake),
// addressed by their path below the source root, e.g. "public/dist/index.html".
#include <optional>
#include <span>
#include <string_view>

namespace embedded {

struct File {
  std::string_view path;
  std::string_view data;
};

std::span<const File> AllFiles();

// The content of the file at exactly `path`, if embedded.
std::optional<std::string_view> Find(std::string_view path);

// True when some embedded file lies below `path` + "/".
bool IsFolder(std::string_view path);

}  // namespace embedded
