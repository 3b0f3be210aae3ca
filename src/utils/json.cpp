#include "utils/json.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "utils/strings.hpp"

namespace utils {
namespace {

using Json = nlohmann::ordered_json;

// Builds an ordered document from the parser's events. The library's own
// builder finds each new member by a linear search of the members before it,
// so an object of n members costs n²/2 comparisons (2 MB of distinct keys:
// half a minute of CPU); here each open object keeps an index of its member
// names. Same result as the library's: members in document order, a repeated
// name keeps its first place and takes the last value. Nesting deeper than
// `maxDepth` is refused, so no later recursive walk can exhaust the stack.
class OrderedBuilder : public nlohmann::json_sax<Json> {
 public:
  OrderedBuilder(std::size_t maxDepth, std::size_t maxValues) : maxDepth_(maxDepth), valuesLeft_(maxValues) {}

  bool null() override { return Put(nullptr); }
  bool boolean(bool v) override { return Put(v); }
  bool number_integer(number_integer_t v) override { return Put(v); }
  bool number_unsigned(number_unsigned_t v) override { return Put(v); }
  bool number_float(number_float_t v, const string_t&) override { return Put(v); }
  bool string(string_t& v) override { return Put(std::move(v)); }
  bool binary(binary_t& v) override { return Put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return Begin(Json::object()); }
  bool start_array(std::size_t) override { return Begin(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    auto& object = open_.back();
    auto& members = *object.value->get_ptr<Json::object_t*>();
    auto [at, added] = object.names.try_emplace(name, members.size());
    if (added) members.emplace_back(std::move(name), nullptr);
    slot_ = &members.begin()[at->second].second;  // the vector's own [] is hidden
    if (!added) *slot_ = nullptr;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  Json& Root() { return root_; }
  const std::string& Failure() const { return error_; }

 private:
  struct Container {
    Json* value;
    std::unordered_map<std::string, std::size_t> names;  // member name → place
  };

  // Where the next value goes: the root, an array's end, or the member
  // whose name came last.
  Json* Target() {
    if (open_.empty()) return &root_;
    if (open_.back().value->is_array()) return &open_.back().value->emplace_back();
    return slot_;
  }
  bool Counted() {
    if (valuesLeft_ == 0) {
      error_ = "JSON has too many values";
      return false;
    }
    --valuesLeft_;
    return true;
  }
  bool Put(Json v) {
    if (!Counted()) return false;
    *Target() = std::move(v);
    return true;
  }
  bool Begin(Json container) {
    if (!Counted()) return false;
    if (open_.size() >= maxDepth_) {
      error_ = "JSON nested too deeply";
      return false;
    }
    Json* at = Target();
    *at = std::move(container);
    open_.push_back({at, {}});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  std::size_t maxDepth_;
  std::size_t valuesLeft_;
  Json root_;
  std::vector<Container> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

std::size_t ValueLimitFor(std::size_t bytes) { return 4096 + bytes / 64; }

Result<nlohmann::ordered_json> ParseJson(std::string_view text, std::size_t maxDepth, std::size_t maxValues) {
  OrderedBuilder builder(maxDepth, maxValues);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return Error{builder.Failure()};
  return std::move(builder.Root());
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
