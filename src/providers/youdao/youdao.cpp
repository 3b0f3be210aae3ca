/*
 * Posts a form to Youdao and renders decoded JSON values as text. DoPost judges a reply by its
 * content type, and GoValue calls itself for nested lists and maps.
 */
#include "providers/youdao/youdao.hpp"

#include <cstdio>
#include <map>

#include "http/client.hpp"
#include "http/url.hpp"

namespace providers::youdao {

std::optional<std::string> DoPost(const std::string& url, const authv3::Params& header, const authv3::Params& body,
                                  const std::string& expectContentType, std::stop_token cancel) {
  http::OutgoingRequest request{.method = "POST", .url = url, .timeout = std::chrono::seconds(3), .cancel = cancel};
  for (const auto& [name, values] : header)
    for (const auto& value : values) request.headers.emplace_back(name, value);
  request.body = http::EncodeQuery(body);
  auto reply = http::Send(request);
  if (!reply) {
    std::printf("request failed: %s\n", reply.error().message.c_str());
    return std::nullopt;
  }
  // This is a case-sensitive substring match, so "application/json" also accepts a type with a
  // charset suffix. The status is not consulted here.
  if (reply->headers.Get("Content-Type").find(expectContentType) != std::string::npos) return reply->body;
  std::fprintf(stderr, "%s\n", reply->body.c_str());
  return std::nullopt;
}

std::string GoValue(const nlohmann::ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "<nil>";
  if (v.is_array()) {
    std::string out = "[";
    for (const auto& e : v) out += (out.size() > 1 ? " " : "") + GoValue(e);
    return out + "]";
  }
  if (v.is_object()) {
    // ordered_json keeps insertion order, so the entries go through a std::map to sort them:
    // {"b":1,"a":[true,null]} becomes map[a:[true <nil>] b:1].
    std::map<std::string, std::string> sorted;
    for (auto it = v.begin(); it != v.end(); ++it) sorted[it.key()] = GoValue(*it);
    std::string out = "map[";
    for (const auto& [k, value] : sorted) out += (out.size() > 4 ? " " : "") + k + ":" + value;
    return out + "]";
  }
  // Only numbers and booleans normally get here, and their JSON form is used.
  return v.dump();
}

}  // namespace providers::youdao
