#pragma once
// Plain HTTP request and answer records, free of any server library.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// Header fields in arrival or insertion order; names compare without regard
// to letter case.
class Headers {
 public:
  // The first value of `name`, or "".
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every field `name` with one field.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded path
  std::string rawQuery;
  Headers headers;
  std::string body;
  std::string remoteAddress;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

}  // namespace http
