#include "app/startup/configuration.hpp"

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "config/merge.hpp"
#include "embedded/files.hpp"
#include "utils/json.hpp"

namespace app::startup {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Loaded = utils::Result<ordered_json>;

Loaded ParseDocument(std::string_view text, const std::string& name, int status) {
  auto doc = utils::ParseJson(text);
  if (!doc) return Fatal(status, fmt::format("unmarshal file: {} failed: {}", name, doc.error().message));
  if (!doc->is_object()) return Fatal(status, fmt::format("unmarshal file: {} failed: not a JSON object", name));
  return std::move(doc.value());
}

Loaded ReadDiskDocument(const fs::path& path) {
  std::error_code ec;
  const std::string name = fs::path(path).make_preferred().string();  // one kind of separator on Windows too
  if (!fs::exists(path, ec)) return Fatal(-13, fmt::format("File: {} is not exist !", name));
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) return Fatal(-11, fmt::format("Read file: {} failed: cannot read", name));
  return ParseDocument(text.str(), name, -11);
}

Loaded ReadEmbeddedDocument(const std::string& path) {
  auto data = embedded::Find(path);
  if (!data) return Fatal(-12, fmt::format("Read file: {} failed: not embedded", path));
  return ParseDocument(*data, path, -12);
}

bool BothExistOnDisk(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::is_regular_file(a, ec) && fs::is_regular_file(b, ec);
}

using Pair = std::optional<std::pair<ordered_json, ordered_json>>;

// Reads a pair; the failure of either, nullopt when either is empty.
utils::Result<Pair> ReadPair(const std::function<Loaded()>& first, const std::function<Loaded()>& second) {
  auto a = first();
  if (!a) return a.error();
  auto b = second();
  if (!b) return b.error();
  if (a->empty() || b->empty()) return Pair{};
  return Pair{std::make_pair(std::move(*a), std::move(*b))};
}

}  // namespace

utils::Result<ordered_json> ResolveConfiguration(bool devOrDebug, const fs::path& baseDir) {
  Pair pair;
  auto take = [&pair](utils::Result<Pair> r) -> utils::Status {
    if (!r) return r.error();
    pair = std::move(*r);
    return {};
  };

  const fs::path dev = baseDir / kDevConfigFolder;
  if (devOrDebug && BothExistOnDisk(dev / "config.default.json", dev / "config.local.json")) {
    if (auto read = take(ReadPair([&] { return ReadDiskDocument(dev / "config.default.json"); },
                                  [&] { return ReadDiskDocument(dev / "config.local.json"); }));
        !read.ok())
      return read.error();
  }
  const std::string def = "public/config/config.default.json", prod = "public/config/config.prod.json";
  if (!pair && embedded::Find(def) && embedded::Find(prod)) {
    if (auto read =
            take(ReadPair([&] { return ReadEmbeddedDocument(def); }, [&] { return ReadEmbeddedDocument(prod); }));
        !read.ok())
      return read.error();
  } else if (!pair && BothExistOnDisk(baseDir / def, baseDir / prod)) {
    if (auto read = take(ReadPair([&] { return ReadDiskDocument(baseDir / def); },
                                  [&] { return ReadDiskDocument(baseDir / prod); }));
        !read.ok())
      return read.error();
  }
  if (!pair) return Fatal(-13, "The config file does not exist !");
  config::MergeDocuments(pair->first, pair->second);
  return std::move(pair->first);
}

utils::Status CheckSections(const ordered_json& config) {
  const std::pair<const char*, int> sections[] = {
      {"static", -14}, {"logger", -15}, {"core_logger", -16}, {"http", -17}};
  for (auto [name, status] : sections) {
    const auto* section = config::FindKey(config, name);
    if (!section || !section->is_object()) return Fatal(status, fmt::format("Get {} config error !", name));
  }
  return {};
}

utils::Result<std::string> ReadAppName(bool devMode, bool staticEnable, const fs::path& baseDir) {
  std::optional<ordered_json> package;
  std::error_code ec;
  if (devMode && fs::is_regular_file(baseDir / "package.json", ec)) {
    auto doc = ReadDiskDocument(baseDir / "package.json");
    if (doc && !doc->empty()) package = std::move(*doc);
  }
  if (!package && staticEnable) {
    if (!embedded::Find("public/package.json")) return Fatal(-7, "The package.json does not exist!");
    auto doc = ReadEmbeddedDocument("public/package.json");
    if (!doc) return doc.error();
    package = std::move(*doc);
  } else if (!package) {
    if (!fs::is_regular_file(baseDir / "public/package.json", ec)) return Fatal(-7, "The package.json does not exist!");
    auto doc = ReadDiskDocument(baseDir / "public/package.json");
    if (!doc) return doc.error();
    package = std::move(*doc);
  }
  const auto* name = config::FindKey(*package, "name");
  if (!name || !name->is_string() || name->get_ref<const std::string&>().empty())
    return Fatal(-1, "The app name is required!");
  return name->get<std::string>();
}

}  // namespace app::startup
