#include "utils/json.hpp"

#include "utils/strings.hpp"

namespace utils {
namespace {

struct TooDeep {};

}  // namespace

Result<nlohmann::ordered_json> ParseJson(std::string_view text, std::size_t maxDepth) {
  auto guard = [maxDepth](int depth, nlohmann::ordered_json::parse_event_t event,
                          nlohmann::ordered_json&) {
    if ((event == nlohmann::ordered_json::parse_event_t::object_start ||
         event == nlohmann::ordered_json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= maxDepth)
      throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::ordered_json::parse(text.begin(), text.end(), guard);
  } catch (const TooDeep&) {
    return Error{"JSON nested too deeply"};
  } catch (const nlohmann::ordered_json::exception& e) {
    return Error{e.what()};
  }
}

std::string MarshalJson(const nlohmann::ordered_json& value) {
  std::string raw = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
             (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else out += c;
  }
  return out;
}

const nlohmann::ordered_json* FindMemberIgnoringCase(const nlohmann::ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (EqualFold(it.key(), key)) return &it.value();
  return nullptr;
}

const nlohmann::ordered_json* FindMember(const nlohmann::ordered_json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(key); it != object.end()) return &*it;
  return FindMemberIgnoringCase(object, key);
}

}  // namespace utils
