/*
 * Assembles a form body in one growing string. The constructor picks the boundary that each part
 * opens with, the Add methods append complete parts, and Finish appends the closing boundary and
 * gives the string away.
 */
#include "http/multipart.hpp"
#include "utils/encrypt/digest.hpp"
#include "utils/encrypt/random.hpp"

#include <fstream>
#include <random>

namespace http {
namespace {

// Quotes a name or file name for a Content-Disposition header.
std::string Quoted(std::string_view text) {
  std::string out;
  // Line breaks are dropped, as they would end the header line early; quotes and backslashes are
  // escaped, so a"b becomes a\"b.
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\r' || c == '\n') continue;
    out += c;
  }
  return out;
}

// Room reserved behind a file's content for its line end, a few short
// fields and the closing boundary, so a large body is never copied to grow.
constexpr std::size_t kRoomAfter = 1024;

}  // namespace

MultipartBody::MultipartBody() {
  unsigned char bytes[30];
  if (!utils::encrypt::RandomBytes(bytes, sizeof bytes)) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  boundary_ = utils::encrypt::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string MultipartBody::FileHead(std::string_view name, std::string_view fileName) const {
  return "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + Quoted(name) + "\"; filename=\"" +
         Quoted(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

void MultipartBody::AddFile(std::string_view name, std::string_view fileName, std::string_view content) {
  const std::string head = FileHead(name, fileName);
  body_.reserve(body_.size() + head.size() + content.size() + kRoomAfter);
  body_ += head;
  body_ += content;
  // This line end belongs to the boundary that follows, not to the content.
  body_ += "\r\n";
}

bool MultipartBody::AddFileFrom(std::string_view name, const std::filesystem::path& path) {
  // Opened at the end so that tellg reports the size; a file that did not open counts as -1. The
  // seek below returns to the start for reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
  if (size < 0 || !file.seekg(0)) return false;
  const std::size_t before = body_.size();
  const std::string head = FileHead(name, path.filename().string());
  body_.reserve(before + head.size() + static_cast<std::size_t>(size) + kRoomAfter);
  body_ += head;
  const std::size_t at = body_.size();
  // Sizes the string first so that the file is read directly into its place behind the head.
  body_.resize(at + static_cast<std::size_t>(size));
  if (!file.read(body_.data() + at, size)) {
    // A short read also lands here, for instance when the file shrank meanwhile; cutting back to
    // `before` removes the part's head as well.
    body_.resize(before);
    return false;
  }
  body_ += "\r\n";
  return true;
}

void MultipartBody::AddField(std::string_view name, std::string_view value) {
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + Quoted(name) + "\"\r\n\r\n";
  body_ += value;
  body_ += "\r\n";
}

// The body is moved out, but the boundary stays, so ContentType still works afterwards.
std::string MultipartBody::Finish() { return std::move(body_) + "--" + boundary_ + "--\r\n"; }

}  // namespace http
