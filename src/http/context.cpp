/*
 * Moves a request along its handler chain and fills in the response the handlers build. Next walks
 * the chain by one index kept in the context, while JSON goes through Data, which replaces status,
 * Content-Type and body, so the last answer written wins.
 */
#include "http/context.hpp"

#include "utils/json.hpp"

namespace http {
namespace {

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

Context::Context(Request& request, std::span<const Handler> chain, std::string fullPath)
    : request(request), chain_(chain), fullPath_(std::move(fullPath)) {}

// The index advances before the handler runs, so a nested Next reaches the following handler: with
// two handlers, the third call finds next_ at 2 and sets completed_.
void Context::Next() {
  if (next_ < chain_.size()) chain_[next_++](*this);
  else completed_ = true;
}

void Context::JSON(int status, const nlohmann::ordered_json& body) {
  Data(status, "application/json; charset=utf-8", utils::MarshalJson(body));
}

void Context::Data(int status, std::string contentType, std::string body) {
  response.status = status;
  response.headers.Set("Content-Type", std::move(contentType));
  response.body = std::move(body);
}

void Context::Redirect(int status, const std::string& location) {
  response.status = status;
  response.headers.Set("Location", location);
  // Other methods get only the status and Location; no body is written here.
  if (request.method == "GET" || request.method == "HEAD") {
    response.headers.Set("Content-Type", "text/html; charset=utf-8");
    response.body = "<a href=\"" + HtmlEscape(location) + "\">Found</a>.\n\n";
  }
}

const std::any* Context::Get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

}  // namespace http
