/*
 * Serves web files below a URL prefix from the embedded table or from disk. A request path is
 * first reduced to clean segments, then rejoined and looked up in the chosen source, which reports
 * a file, a folder or nothing. A folder leads either to a redirect that adds the closing slash or
 * to a second lookup for its index.html. Whatever does not end in a file goes to the notFound
 * handler given at construction. The handler keeps no state between requests, so disk changes show
 * up on the next one.
 */
#include "http/bundle.hpp"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "embedded/files.hpp"

namespace http {
namespace {

namespace fs = std::filesystem;

// The segments of a bundle path with "." and empty ones dropped, or nullopt
// when the path tries to leave the bundle or carries a character no bundle
// file name has.
std::optional<std::vector<std::string>> SafeSegments(std::string_view rest) {
  std::vector<std::string> segments;
  // A backslash separates folders on Windows, and a NUL would cut the name short in system calls
  // that take C strings.
  if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) return std::nullopt;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
    // Refused even where the path would stay inside, as in "a/../b"; nothing is resolved here.
    if (seg == "..") return std::nullopt;
    // "a//./b/" gives the segments a and b. The closing slash is lost this way, so the handler
    // checks the original path for it.
    if (seg.empty() || seg == ".") continue;
    segments.emplace_back(seg);
  }
  return segments;
}

// The result has no slash at either end and is empty for the bundle's root.
std::string Join(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

enum class Kind { Missing, File, Folder };

// `data` is filled only for Kind::File, and an empty file is still a File, so test `kind` rather
// than `data`.
struct Found {
  Kind kind = Kind::Missing;
  std::string data;
};

// An empty `rel` stands for the root itself; appending a slash to it would miss an exact match.
Found LookEmbedded(const std::string& root, const std::string& rel) {
  std::string name = rel.empty() ? root : root + "/" + rel;
  if (auto data = embedded::Find(name)) return {Kind::File, std::string(*data)};
  if (embedded::IsFolder(name)) return {Kind::Folder, {}};
  return {};
}

Found LookDisk(const fs::path& root, const std::string& rel) {
  std::error_code ec;
  // Resolves links in the root too, so that both paths compared below are in the same form. A root
  // that does not exist makes every lookup Missing.
  fs::path base = fs::canonical(root, ec);
  if (ec) return {};
  // The weak form accepts a tail that does not exist, which then fails the file check below
  // instead of raising an error here.
  fs::path target = fs::weakly_canonical(base / rel, ec);
  if (ec) return {};
  // The resolved target (links followed) must still lie inside the bundle.
  auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  // The comparison goes by whole path components: with base /srv/app, the target /srv/app2/x
  // differs at the third one and is refused, although the text begins the same.
  if (b != base.end()) return {};
  if (fs::is_directory(target, ec)) return {Kind::Folder, {}};
  // Keeps out devices and pipes, where reading might block or never end.
  if (!fs::is_regular_file(target, ec)) return {};
  std::ifstream in(target, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  // Catches a failed open. Copying an empty file sets the fail bit on `content`, not on `in`, so
  // it still returns as a File with no data.
  if (!in) return {};
  return {Kind::File, content.str()};
}

}  // namespace

std::string ContentTypeFor(const std::string& name) {
  static const std::map<std::string, std::string> kTypes = {{".html", "text/html; charset=utf-8"},
                                                            {".htm", "text/html; charset=utf-8"},
                                                            {".css", "text/css; charset=utf-8"},
                                                            {".js", "text/javascript; charset=utf-8"},
                                                            {".mjs", "text/javascript; charset=utf-8"},
                                                            {".json", "application/json"},
                                                            {".map", "application/json"},
                                                            {".txt", "text/plain; charset=utf-8"},
                                                            {".svg", "image/svg+xml"},
                                                            {".png", "image/png"},
                                                            {".jpg", "image/jpeg"},
                                                            {".jpeg", "image/jpeg"},
                                                            {".gif", "image/gif"},
                                                            {".webp", "image/webp"},
                                                            {".ico", "image/x-icon"},
                                                            {".woff", "font/woff"},
                                                            {".woff2", "font/woff2"},
                                                            {".ttf", "font/ttf"},
                                                            {".wasm", "application/wasm"},
                                                            {".pdf", "application/pdf"},
                                                            {".mp3", "audio/mpeg"},
                                                            {".wav", "audio/wav"},
                                                            {".ogg", "audio/ogg"},
                                                            {".weba", "audio/webm"},
                                                            {".mp4", "video/mp4"},
                                                            {".webm", "video/webm"},
                                                            {".mov", "video/quicktime"},
                                                            {".mkv", "video/x-matroska"},
                                                            {".gz", "application/gzip"}};
  // Only the last extension counts, so "a.tar.gz" is looked up as ".gz". The table's keys are
  // lower case, hence the folding below.
  auto ext = fs::path(name).extension().string();
  // tolower is undefined for negative values, which a plain char above 127 can have; the cast
  // prevents that.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// The returned handler owns its copies of all three arguments. It must be routed only for paths
// that start with `urlPrefix`: the prefix is cut off by length without being compared, and substr
// throws on a shorter path.
Handler BundleHandler(std::string urlPrefix, BundleSource source, Handler notFound) {
  return [urlPrefix = std::move(urlPrefix), source = std::move(source), notFound = std::move(notFound)](Context& ctx) {
    const std::string& path = ctx.request.path;
    auto segments = SafeSegments(std::string_view(path).substr(urlPrefix.size()));
    if (!segments) return notFound(ctx);
    std::string rel = Join(*segments);
    auto look = [&](const std::string& r) {
      return source.embedded ? LookEmbedded(source.embeddedRoot, r) : LookDisk(source.diskRoot, r);
    };
    Found found = look(rel);
    std::string name = rel;
    if (found.kind == Kind::Folder) {
      // Browsers resolve relative links against the last slash, so an index page served without it
      // would load its files from the parent folder.
      if (!path.ends_with('/')) {
        const std::string& target = ctx.request.target;
        // "/app/docs?v=2" becomes "/app/docs/?v=2": the slash goes before the query, which is put
        // back afterwards.
        std::string location = target.substr(0, target.find('?')) + "/";
        if (!ctx.request.rawQuery.empty()) location += "?" + ctx.request.rawQuery;
        ctx.response.status = 301;
        ctx.response.headers.Set("Location", location);
        return;
      }
      name = rel.empty() ? "index.html" : rel + "/index.html";
      // Replaces the folder result, so a folder without an index.html file ends in notFound below.
      found = look(name);
    }
    if (found.kind != Kind::File) return notFound(ctx);
    // `name` rather than `rel` decides the type, since for a folder only `name` carries the .html
    // extension.
    ctx.Data(200, ContentTypeFor(name), std::move(found.data));
  };
}

}  // namespace http
