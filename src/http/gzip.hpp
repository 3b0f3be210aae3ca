#pragma once
#include <string>
#include <string_view>

#include "http/context.hpp"

namespace http {

// Runs the rest of the chain, then gzip-compresses a non-empty answer body at
// the default level when the request accepts gzip, except for request paths
// ending in .pdf, .mp3, .wav, .ogg, .mov, .weba, .mkv, .mp4 or .webm.
void Gzip(Context& ctx);

// The gzip form of `data` at the default compression level.
std::string GzipCompress(std::string_view data);

}  // namespace http
