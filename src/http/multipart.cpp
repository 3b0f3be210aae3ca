#include "http/multipart.hpp"
#include "utils/encrypt/digest.hpp"
#include "utils/encrypt/random.hpp"

#include <random>

namespace http {
namespace {

// Quotes a name or file name for a Content-Disposition header.
std::string Quoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\r' || c == '\n') continue;
    out += c;
  }
  return out;
}

}  // namespace

MultipartBody::MultipartBody() {
  unsigned char bytes[30];
  if (!utils::encrypt::RandomBytes(bytes, sizeof bytes)) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  boundary_ = utils::encrypt::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

void MultipartBody::AddFile(std::string_view name, std::string_view fileName, std::string_view content) {
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + Quoted(name) + "\"; filename=\"" +
           Quoted(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  body_ += content;
  body_ += "\r\n";
}

void MultipartBody::AddField(std::string_view name, std::string_view value) {
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + Quoted(name) + "\"\r\n\r\n";
  body_ += value;
  body_ += "\r\n";
}

std::string MultipartBody::Finish() { return std::move(body_) + "--" + boundary_ + "--\r\n"; }

}  // namespace http
