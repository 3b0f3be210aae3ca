#include "logging/rotating_file.hpp"

#include <fmt/format.h>

#include <ctime>
#include <regex>

namespace logging {
namespace {

constexpr std::string_view kStampPattern = R"((\d{4})-(\d{2})-(\d{2})T(\d{2})-(\d{2})-(\d{2})\.(\d{3}))";

std::string Stamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

std::string RegexEscape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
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
  file_ = std::fopen(path_.c_str(), "ab");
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
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    auto stamp = std::chrono::system_clock::from_time_t(timegm(&tm));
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
