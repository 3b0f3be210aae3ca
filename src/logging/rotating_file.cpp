#include "logging/rotating_file.hpp"

#include <fmt/format.h>

#include <ctime>
#include <regex>

#include "utils/time.hpp"

namespace logging {
namespace {

constexpr std::string_view kStampPattern = R"((\d{4})-(\d{2})-(\d{2})T(\d{2})-(\d{2})-(\d{2})\.(\d{3}))";

std::string Stamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const utils::Civil c = utils::ToCivil(ms / 1000);
  return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}", c.year, c.month, c.day, c.hour, c.minute, c.second,
                     ms % 1000);
}

std::string RegexEscape(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

}  // namespace

RotatingFile::RotatingFile(std::filesystem::path path, std::uint64_t maxBytes, std::chrono::hours maxAge)
    : path_(std::move(path)), maxBytes_(maxBytes), maxAge_(maxAge) {}

RotatingFile::~RotatingFile() {
  if (file_) std::fclose(file_);
}

std::filesystem::path RotatingFile::RotatedName(std::chrono::system_clock::time_point when) const {
  auto name = path_.stem().string() + "-" + Stamp(when) + path_.extension().string();
  return path_.parent_path() / name;
}

bool RotatingFile::Open() {
#ifdef _WIN32
  file_ = _wfopen(path_.c_str(), L"ab");  // the path's own UTF-16, not the ANSI code page
#else
  file_ = std::fopen(path_.c_str(), "ab");
#endif
  if (!file_) return false;
  std::error_code ec;
  auto size = std::filesystem::file_size(path_, ec);
  size_ = ec ? 0 : size;
  DeleteExpired();
  return true;
}

void RotatingFile::Rotate() {
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::rename(path_, RotatedName(std::chrono::system_clock::now()), ec);
}

void RotatingFile::DeleteExpired() {
  std::regex rotated(RegexEscape(path_.stem().string()) + "-" + std::string(kStampPattern) +
                     RegexEscape(path_.extension().string()));
  auto cutoff = std::chrono::system_clock::now() - maxAge_;
  std::error_code ec;
  auto dir = path_.parent_path().empty() ? std::filesystem::path(".") : path_.parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::smatch m;
    std::string name = entry.path().filename().string();
    if (!std::regex_match(name, m, rotated)) continue;
    const utils::Civil c{std::stoll(m[1]),
                         static_cast<unsigned>(std::stoi(m[2])),
                         static_cast<unsigned>(std::stoi(m[3])),
                         static_cast<unsigned>(std::stoi(m[4])),
                         static_cast<unsigned>(std::stoi(m[5])),
                         static_cast<unsigned>(std::stoi(m[6]))};
    auto stamp = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(utils::FromCivil(c)));
    if (stamp < cutoff) std::filesystem::remove(entry.path(), ec);
  }
}

bool RotatingFile::Write(std::string_view line) {
  if (!file_ && !Open()) return false;
  if (size_ > 0 && size_ + line.size() > maxBytes_) {
    Rotate();
    if (!Open()) return false;
  }
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) return false;
  std::fflush(file_);
  size_ += line.size();
  return true;
}

}  // namespace logging
