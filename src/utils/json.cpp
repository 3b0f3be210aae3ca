#include "utils/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <span>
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
//
// Long literals taken out of the text (see TakeOutLongLiterals) come back
// here: a string or name equal to `marker` is the next of `literals`.
class OrderedBuilder : public nlohmann::json_sax<Json> {
 public:
  OrderedBuilder(std::size_t maxDepth, std::size_t maxValues, std::string_view marker = {},
                 std::span<const std::string_view> literals = {})
      : maxDepth_(maxDepth), valuesLeft_(maxValues), marker_(marker), literals_(literals) {}

  bool null() override { return Put(nullptr); }
  bool boolean(bool v) override { return Put(v); }
  bool number_integer(number_integer_t v) override { return Put(v); }
  bool number_unsigned(number_unsigned_t v) override { return Put(v); }
  bool number_float(number_float_t v, const string_t&) override { return Put(v); }
  bool string(string_t& v) override { return Put(PutBack(v)); }
  bool binary(binary_t& v) override { return Put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return Begin(Json::object()); }
  bool start_array(std::size_t) override { return Begin(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& given) override {
    string_t name = PutBack(given);
    auto& object = open_.back();
    auto& members = *object.value->get_ptr<Json::object_t*>();
    auto [at, added] = object.names.try_emplace(name, members.size());
    if (added) {
      // The members are pairs with a const name, which a growing vector
      // copies rather than moves: a large value (an upload) would be copied
      // whole. Grown here by hand, the values move.
      if (members.size() == members.capacity()) {
        Json::object_t grown;
        grown.reserve(std::max<std::size_t>(1, 2 * members.capacity()));
        for (auto& [member, value] : members) grown.emplace_back(member, std::move(value));
        members.swap(grown);
      }
      members.emplace_back(std::move(name), nullptr);
    }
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

  string_t PutBack(string_t& v) {
    if (marker_.empty() || v != marker_ || next_ >= literals_.size()) return std::move(v);
    return string_t(literals_[next_++]);
  }

  std::size_t maxDepth_;
  std::size_t valuesLeft_;
  std::string_view marker_;
  std::span<const std::string_view> literals_;
  std::size_t next_ = 0;
  Json root_;
  std::vector<Container> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

// A string literal at least this long, of printable ASCII without escapes
// (an upload in Base64), is kept out of the library's lexer: it would hold
// two growing copies of it (the value and the raw characters) beside the
// text, four times the literal at its peak.
constexpr std::size_t kLongLiteral = std::size_t{64} * 1024;

// The text with each long literal replaced by `marker` (a quoted string no
// sender can guess), and the literals' contents, in order, as views into
// `text`. Nothing is replaced when the text has no long literal.
std::string TakeOutLongLiterals(std::string_view text, std::string_view marker,
                                std::vector<std::string_view>& literals) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '"') continue;
    std::size_t end = at + 1;
    bool plain = true;
    for (; end < text.size() && text[end] != '"'; ++end) {
      const auto c = static_cast<unsigned char>(text[end]);
      if (c == '\\') {
        plain = false;
        ++end;  // the escaped character cannot end the literal
      } else if (c < 0x20 || c > 0x7e) {
        plain = false;
      }
    }
    if (end >= text.size()) break;  // unterminated: the parser reports it
    if (plain && end - at - 1 >= kLongLiteral) {
      if (out.empty()) out.reserve(text.size() / 16);
      out.append(text.substr(copied, at - copied));
      out += '"';
      out.append(marker);
      out += '"';
      literals.push_back(text.substr(at + 1, end - at - 1));
      copied = end + 1;
    }
    at = end;
  }
  if (!literals.empty()) out.append(text.substr(copied));
  return out;
}

// A marker no sender can guess: a NUL and 32 random hexadecimal digits.
std::string NewMarker() {
  std::random_device random;
  std::string marker = "\\u0000";
  for (int i = 0; i < 4; ++i) marker += fmt::format("{:08x}", random());
  return marker;
}

}  // namespace

std::size_t ValueLimitFor(std::size_t bytes) { return 4096 + bytes / 64; }

Result<nlohmann::ordered_json> ParseJson(std::string_view text, std::size_t maxDepth, std::size_t maxValues) {
  // The library's lexer takes a NUL for the end of the text, so a value
  // followed by one and more data would pass whole. JSON has no raw NUL
  // anywhere (not even in a string), so one is refused wherever it is.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return Error{fmt::format("invalid character NUL at byte {} of the JSON text", nul + 1)};
  if (text.size() >= kLongLiteral) {
    const std::string marker = NewMarker();
    std::vector<std::string_view> literals;
    const std::string rest = TakeOutLongLiterals(text, marker, literals);
    if (!literals.empty()) {
      // The marker as the parser hands it over: the NUL it escapes.
      const std::string value = '\0' + marker.substr(6);
      OrderedBuilder builder(maxDepth, maxValues, value, literals);
      if (Json::sax_parse(rest.begin(), rest.end(), &builder)) return std::move(builder.Root());
      // A failure is reported from the text as sent, so that its position
      // names a place the sender knows.
    }
  }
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
