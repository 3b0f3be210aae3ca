#pragma once
// A multipart/form-data body built in memory, parts in the order added.
#include <string>
#include <string_view>

namespace http {

class MultipartBody {
 public:
  MultipartBody();  // a fresh random boundary
  void AddFile(std::string_view name, std::string_view fileName, std::string_view content);
  void AddField(std::string_view name, std::string_view value);
  // The body with its closing boundary; call once, after the last part.
  std::string Finish();
  // "multipart/form-data; boundary=..."
  std::string ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

 private:
  std::string boundary_;
  std::string body_;
};

}  // namespace http
