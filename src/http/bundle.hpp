#pragma once
// The web bundle served below a URL prefix ("/app/"), either from the
// embedded files or from a folder on disk. The rest of the path names a file
// of the bundle; a folder answers with its "index.html" (a folder named
// without the closing slash is redirected to it). Paths that could leave the
// bundle ("..", backslashes, NUL, links pointing outside) name no file.
#include <filesystem>
#include <optional>
#include <string>

#include "http/context.hpp"

namespace http {

struct BundleSource {
  bool embedded = true;
  std::string embeddedRoot;        // e.g. "public/dist"
  std::filesystem::path diskRoot;  // used when !embedded
};

// A handler for GET and HEAD below `urlPrefix`; paths that name no file go
// to `notFound`.
Handler BundleHandler(std::string urlPrefix, BundleSource source, Handler notFound);

// The Content-Type for a file name, by its extension.
std::string ContentTypeFor(const std::string& name);

}  // namespace http
