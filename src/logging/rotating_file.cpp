#include "logging/rotating_file.hpp"

#include <fmt/format.h>

#include <ctime>
#include <regex>

#include "logging/write_whole.hpp"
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

bool RotatingFile::Open() {  // with `rotation_` held alone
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
  // Rotations quicker than the clock's millisecond would rename onto one
  // name and replace the file rotated before: take the first stamp from now
  // on whose name is free. Only this object rotates its file, with
  // `rotation_` held alone, so the name stays free until the rename.
  auto when = std::chrono::system_clock::now();
  auto name = RotatedName(when);
  std::error_code ec;
  while (std::filesystem::exists(name, ec)) {
    when += std::chrono::milliseconds(1);
    name = RotatedName(when);
  }
  std::filesystem::rename(path_, name, ec);
}

void RotatingFile::DeleteExpired() {
  std::regex rotated(RegexEscape(path_.stem().string()) + "-" + std::string(kStampPattern) +
                     RegexEscape(path_.extension().string()));
  auto cutoff = std::chrono::system_clock::now() - maxAge_;
  std::error_code ec;
  // A bare file name has an empty parent path, which cannot be listed; it means the current
  // directory.
  auto dir = path_.parent_path().empty() ? std::filesystem::path(".") : path_.parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::smatch m;
    std::string name = entry.path().filename().string();
    // The whole name must match, so the current log and unrelated files are left alone.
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

bool RotatingFile::Fits(std::size_t bytes) const {
  const auto size = size_.load(std::memory_order_relaxed);
  return size == 0 || size + bytes <= maxBytes_;
}

bool RotatingFile::Write(std::string_view line) {
  {
    utils::ReaderLock hold(rotation_);
    if (file_ && Fits(line.size())) return Append(line);
  }
  utils::WriterLock hold(rotation_);
  if (!file_ && !Open()) return false;
  if (!Fits(line.size())) {
    Rotate();
    if (!Open()) return false;
  }
  return Append(line);
}

bool RotatingFile::Append(std::string_view line) {
#ifdef _WIN32
  // The C library locks the stream for each call; the flush writes the line.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) return false;
  std::fflush(file_);
#else
  // One write(2) on the append-mode descriptor: the kernel keeps it whole.
  if (!WriteWhole(fileno(file_), line)) return false;
#endif
  size_.fetch_add(line.size(), std::memory_order_relaxed);
  return true;
}

}  // namespace logging
