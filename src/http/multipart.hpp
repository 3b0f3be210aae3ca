#pragma once
// A multipart/form-data body built in memory, parts in the order added.
#include <filesystem>
#include <string>
#include <string_view>

namespace http {

class MultipartBody {
 public:
  MultipartBody();  // a fresh random boundary
  void AddFile(std::string_view name, std::string_view fileName, std::string_view content);
  // A file part read from `path` straight into the body, under the file's
  // own name: the content is held once. False, the body unchanged, when the
  // file cannot be read.
  bool AddFileFrom(std::string_view name, const std::filesystem::path& path);
  void AddField(std::string_view name, std::string_view value);
  // The body with its closing boundary; call once, after the last part.
  std::string Finish();
  // "multipart/form-data; boundary=..."
  std::string ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

 private:
  std::string FileHead(std::string_view name, std::string_view fileName) const;

  std::string boundary_;
  std::string body_;
};

}  // namespace http
