/*
 * Compresses finished answers with zlib. Gzip judges the request first, lets the rest of the chain
 * fill the response, then swaps the complete body for its compressed form and sets the headers
 * that describe it. The work happens in memory on the whole body, not piece by piece.
 */
#include "http/gzip.hpp"

#include <zlib.h>

#include <array>
#include <cctype>

namespace http {
namespace {

bool AcceptsGzip(const std::string& acceptEncoding) {
  // A coding list such as "gzip, deflate, br"; "gzip;q=0" refuses it.
  std::string_view rest = acceptEncoding;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    auto semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding != "gzip" && coding != "*") continue;
    if (semi != std::string_view::npos) {
      auto params = item.substr(semi + 1);
      auto q = params.find("q=");
      // The view has no terminating NUL, so strtod gets a copy; it stops at the first character
      // that is not part of the number. "gzip;q=0.0" yields 0 and is passed over, "gzip;q=0.5" is
      // accepted.
      if (q != std::string_view::npos && std::strtod(std::string(params.substr(q + 2)).c_str(), nullptr) == 0) continue;
    }
    return true;
  }
  return false;
}

bool Excluded(const std::string& path) {
  static constexpr std::array<std::string_view, 9> kExtensions = {".pdf",  ".mp3", ".wav", ".ogg", ".mov",
                                                                  ".weba", ".mkv", ".mp4", ".webm"};
  for (auto ext : kExtensions)
    if (path.ends_with(ext)) return true;
  return false;
}

}  // namespace

std::string GzipCompress(std::string_view data) {
  z_stream zs{};
  // 15 is the largest window (32 KiB); adding 16 makes zlib write a gzip header and trailer
  // instead of its own format.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  // deflateBound depends on the settings in `zs`, so it follows deflateInit2. With room for the
  // worst case, one Z_FINISH call can write the whole stream, and the string is then cut to
  // total_out.
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

void Gzip(Context& ctx) {
  bool compress = AcceptsGzip(ctx.request.headers.Get("Accept-Encoding")) && !Excluded(ctx.request.path);
  ctx.Next();
  // HEAD is compressed like GET so that both report the same headers and
  // length; the server leaves the body out.
  if (!compress || ctx.Aborted() || ctx.response.body.empty() || ctx.response.headers.Has("Content-Encoding")) return;
  // An answer that already carries a Content-Encoding has returned above, so it is not encoded
  // twice.
  ctx.response.body = GzipCompress(ctx.response.body);
  ctx.response.headers.Set("Content-Encoding", "gzip");
  ctx.response.headers.Set("Vary", "Accept-Encoding");
}

}  // namespace http
