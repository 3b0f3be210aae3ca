#include "initialize/configuration.hpp"

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "config/merge.hpp"
#include "embedded/files.hpp"
#include "utils/json.hpp"

namespace initialize {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Loaded = std::variant<ordered_json, Fatal>;

Loaded ParseDocument(std::string_view text, const std::string& name, int status) {
  auto doc = utils::ParseJson(text);
  if (!doc) return Fatal{status, fmt::format("unmarshal file: {} failed: {}", name, doc.error().message)};
  if (!doc->is_object()) return Fatal{status, fmt::format("unmarshal file: {} failed: not a JSON object", name)};
  return std::move(doc.value());
}

Loaded ReadDiskDocument(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return Fatal{-13, fmt::format("File: {} is not exist !", path.string())};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) return Fatal{-11, fmt::format("Read file: {} failed: cannot read", path.string())};
  return ParseDocument(text.str(), path.string(), -11);
}

Loaded ReadEmbeddedDocument(const std::string& path) {
  auto data = embedded::Find(path);
  if (!data) return Fatal{-12, fmt::format("Read file: {} failed: not embedded", path)};
  return ParseDocument(*data, path, -12);
}

bool BothExistOnDisk(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::is_regular_file(a, ec) && fs::is_regular_file(b, ec);
}

// Reads a pair; a Fatal when either fails, nullopt when either is empty.
std::variant<std::optional<std::pair<ordered_json, ordered_json>>, Fatal> ReadPair(
    const std::function<Loaded()>& first, const std::function<Loaded()>& second) {
  auto a = first();
  if (auto* f = std::get_if<Fatal>(&a)) return *f;
  auto b = second();
  if (auto* f = std::get_if<Fatal>(&b)) return *f;
  auto& da = std::get<ordered_json>(a);
  auto& db = std::get<ordered_json>(b);
  if (da.empty() || db.empty()) return std::nullopt;
  return std::make_pair(std::move(da), std::move(db));
}

}  // namespace

std::variant<ordered_json, Fatal> ResolveConfiguration(bool devOrDebug, const fs::path& baseDir) {
  std::optional<std::pair<ordered_json, ordered_json>> pair;
  auto take =
      [&pair](std::variant<std::optional<std::pair<ordered_json, ordered_json>>, Fatal> r) -> std::optional<Fatal> {
    if (auto* f = std::get_if<Fatal>(&r)) return *f;
    pair = std::move(std::get<0>(r));
    return std::nullopt;
  };

  const fs::path dev = baseDir / kDevConfigFolder;
  if (devOrDebug && BothExistOnDisk(dev / "config.default.json", dev / "config.local.json")) {
    if (auto f = take(ReadPair([&] { return ReadDiskDocument(dev / "config.default.json"); },
                               [&] { return ReadDiskDocument(dev / "config.local.json"); })))
      return *f;
  }
  const std::string def = "public/config/config.default.json", prod = "public/config/config.prod.json";
  if (!pair && embedded::Find(def) && embedded::Find(prod)) {
    if (auto f = take(ReadPair([&] { return ReadEmbeddedDocument(def); }, [&] { return ReadEmbeddedDocument(prod); })))
      return *f;
  } else if (!pair && BothExistOnDisk(baseDir / def, baseDir / prod)) {
    if (auto f = take(ReadPair([&] { return ReadDiskDocument(baseDir / def); },
                               [&] { return ReadDiskDocument(baseDir / prod); })))
      return *f;
  }
  if (!pair) return Fatal{-13, "The config file does not exist !"};
  config::MergeDocuments(pair->first, pair->second);
  return std::move(pair->first);
}

std::variant<std::monostate, Fatal> CheckSections(const ordered_json& config) {
  const std::pair<const char*, int> sections[] = {
      {"static", -14}, {"logger", -15}, {"core_logger", -16}, {"http", -17}};
  for (auto [name, status] : sections) {
    const auto* section = config::FindKey(config, name);
    if (!section || !section->is_object()) return Fatal{status, fmt::format("Get {} config error !", name)};
  }
  return std::monostate{};
}

std::variant<std::string, Fatal> ReadAppName(bool devMode, bool staticEnable, const fs::path& baseDir) {
  std::optional<ordered_json> package;
  std::error_code ec;
  if (devMode && fs::is_regular_file(baseDir / "package.json", ec)) {
    auto doc = ReadDiskDocument(baseDir / "package.json");
    if (auto* d = std::get_if<ordered_json>(&doc); d && !d->empty()) package = std::move(*d);
  }
  if (!package && staticEnable) {
    if (!embedded::Find("public/package.json")) return Fatal{-7, "The package.json does not exist!"};
    auto doc = ReadEmbeddedDocument("public/package.json");
    if (auto* f = std::get_if<Fatal>(&doc)) return *f;
    package = std::move(std::get<ordered_json>(doc));
  } else if (!package) {
    if (!fs::is_regular_file(baseDir / "public/package.json", ec)) return Fatal{-7, "The package.json does not exist!"};
    auto doc = ReadDiskDocument(baseDir / "public/package.json");
    if (auto* f = std::get_if<Fatal>(&doc)) return *f;
    package = std::move(std::get<ordered_json>(doc));
  }
  const auto* name = config::FindKey(*package, "name");
  if (!name || !name->is_string() || name->get_ref<const std::string&>().empty())
    return Fatal{-1, "The app name is required!"};
  return name->get<std::string>();
}

}  // namespace initialize
