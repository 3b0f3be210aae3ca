#pragma once
// A log file that rotates by size and deletes old rotated files by age.
// Rotating moves "name.ext" aside as "name-2026-12-16T09-50-50.123.ext"
// (UTC, to milliseconds; the next free millisecond when that name is taken,
// so no rotation replaces an earlier one) and starts a new file; rotated
// files whose timestamp is older than the age limit are deleted when the
// file is opened and after each rotation.
//
// Any thread may write. Lines are appended with one write each and stay
// whole (an append-mode file, written past the C library's buffer); writers
// share `rotation_`, which opening and rotating take alone, so the file
// never closes under a write. Lines written at the same moment may take a
// file a few lines past its limit before the next write rotates it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "utils/mutex.hpp"

namespace logging {

class RotatingFile {
 public:
  RotatingFile(std::filesystem::path path, std::uint64_t maxBytes, std::chrono::hours maxAge);
  ~RotatingFile();
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Appends `line` with one write, rotating first when it would make a
  // non-empty file larger than the size limit. False on an I/O failure.
  bool Write(std::string_view line);

  const std::filesystem::path& Path() const { return path_; }

  // The name the file gets when rotated at `when`.
  std::filesystem::path RotatedName(std::chrono::system_clock::time_point when) const;

 private:
  bool Open() LNV_REQUIRES(rotation_);
  void Rotate() LNV_REQUIRES(rotation_);
  void DeleteExpired() LNV_REQUIRES(rotation_);
  // Whether `bytes` more may go into the open file without rotating it.
  bool Fits(std::size_t bytes) const;
  bool Append(std::string_view line) LNV_REQUIRES_SHARED(rotation_);

  std::filesystem::path path_;
  std::uint64_t maxBytes_;
  std::chrono::hours maxAge_;
  utils::SharedMutex rotation_;  // shared by writers, held alone to open and rotate (file I/O)
  std::FILE* file_ LNV_GUARDED_BY(rotation_) = nullptr;
  std::atomic<std::uint64_t> size_{0};
};

}  // namespace logging
