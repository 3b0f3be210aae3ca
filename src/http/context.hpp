#pragma once
// One request on its way through the middleware chain and its handler.
#include <any>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "http/message.hpp"

namespace http {

class Context;
// Handlers and middleware share one shape: a middleware calls ctx.Next() to
// run the rest of the chain and may work on the answer afterwards; not
// calling Next stops the chain there.
using Handler = std::function<void(Context&)>;

class Context {
 public:
  Context(Request& request, std::span<const Handler> chain, std::string fullPath);

  Request& request;
  Response response;

  // The route as registered ("/api/hello"), "" when no route matched.
  const std::string& FullPath() const { return fullPath_; }

  // Runs the next handler of the chain, if any.
  void Next();
  // Whether Next was called past the last handler: every handler of the
  // chain let the request through.
  bool Completed() const { return completed_; }

  // Ends the request without any answer: the connection is closed.
  void Abort() { aborted_ = true; }
  bool Aborted() const { return aborted_; }

  // Answers with compact JSON (Content-Type "application/json; charset=utf-8").
  void JSON(int status, const nlohmann::ordered_json& body);
  void Data(int status, std::string contentType, std::string body);
  void Redirect(int status, const std::string& location);

  // Request values shared along the chain ("claims", "userId", "roleId").
  void Set(const std::string& key, std::any value) { values_[key] = std::move(value); }
  const std::any* Get(const std::string& key) const;

 private:
  std::span<const Handler> chain_;
  size_t next_ = 0;
  std::string fullPath_;
  bool aborted_ = false;
  bool completed_ = false;
  std::map<std::string, std::any> values_;
};

}  // namespace http
