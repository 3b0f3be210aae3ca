/*
 * Checks when RotatingFile starts a new file, how the old one is named, and which old ones are
 * deleted. Each test has a folder of its own and judges by the names and contents found there. The
 * current file keeps the name it was given; a rotated one carries a timestamp between stem and
 * extension.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "logging/rotating_file.hpp"
#include "support/temp_dir.hpp"

using logging::RotatingFile;
using testsupport::ReadFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no set order. Once sorted, "lnv-..." stands before "lnv.log", since
  // "-" precedes "." in ASCII, and tests may use indexes.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(RotatingFile, RotatesBeforeAWriteThatWouldPassTheLimit) {
  TempDir dir;
  RotatingFile file(dir / "lnv.log", 20, std::chrono::hours(24));
  ASSERT_TRUE(file.Write("0123456789\n"));  // 11 bytes
  ASSERT_TRUE(file.Write("abcdefgh\n"));    // 20 bytes: exactly the limit, no rotation
  EXPECT_EQ(Names(dir.path()).size(), 1u);
  ASSERT_TRUE(file.Write("next\n"));  // would make 25: rotate first
  auto names = Names(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "lnv.log");
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(lnv-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.\d{3}\.log)")))
      << names[0];
  EXPECT_EQ(ReadFile(dir / names[0]), "0123456789\nabcdefgh\n");
  EXPECT_EQ(ReadFile(dir / "lnv.log"), "next\n");
}

TEST(RotatingFile, ALineLongerThanTheLimitIsStillWrittenWhole) {
  TempDir dir;
  // Even an empty file cannot hold these 11 bytes within a limit of 4, so the limit gives way and
  // the line is not split.
  RotatingFile file(dir / "a.log", 4, std::chrono::hours(24));
  ASSERT_TRUE(file.Write("0123456789\n"));
  EXPECT_EQ(ReadFile(dir / "a.log"), "0123456789\n");
}

TEST(RotatingFile, DeletesRotatedFilesOlderThanTheAgeLimit) {
  TempDir dir;
  // This object only supplies a rotated name stamped ten minutes ago, well within the one-hour
  // limit, in the format the sweep recognises.
  auto recent = RotatingFile(dir / "lnv.log", 1, std::chrono::hours(1))
                    .RotatedName(std::chrono::system_clock::now() - std::chrono::minutes(10));
  dir.Write("lnv-2020-01-01T00-00-00.000.log", "old");
  dir.Write(recent.filename().string(), "recent");
  dir.Write("other-2020-01-01T00-00-00.000.log", "another log's file");
  dir.Write("lnv-notastamp.log", "not a rotated name");
  RotatingFile file(dir / "lnv.log", 1024, std::chrono::hours(1));
  ASSERT_TRUE(file.Write("x\n"));  // opening the file sweeps
  auto names = Names(dir.path());
  // Only this file has the log's own prefix, a valid stamp and too great an age. Each of the other
  // three lacks one of these and must stay.
  EXPECT_EQ(std::count(names.begin(), names.end(), "lnv-2020-01-01T00-00-00.000.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), recent.filename().string()), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "other-2020-01-01T00-00-00.000.log"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "lnv-notastamp.log"), 1);
}

TEST(RotatingFile, ContinuesAnExistingFileAndCountsItsSize) {
  TempDir dir;
  dir.Write("c.log", "123456789\n");
  // Counting must start from the 10 bytes already on disk. From 0, the 8 new bytes would fit under
  // 15 and be appended.
  RotatingFile file(dir / "c.log", 15, std::chrono::hours(24));
  ASSERT_TRUE(file.Write("abcdefg\n"));  // 10 + 8 > 15: the old content is rotated away
  EXPECT_EQ(ReadFile(dir / "c.log"), "abcdefg\n");
  EXPECT_EQ(Names(dir.path()).size(), 2u);
}

// Rotations come faster than the clock's millisecond: each takes the next
// free name, and no rotated file replaces another.
TEST(RotatingFile, RotationsWithinOneMillisecondKeepEveryLine) {
  TempDir dir;
  // With a limit of one byte every write after the first rotates: 300 writes leave 299 rotated
  // files and the current one.
  RotatingFile file(dir / "fast.log", 1, std::chrono::hours(24));
  constexpr int kLines = 300;
  for (int i = 0; i < kLines; ++i) ASSERT_TRUE(file.Write("line " + std::to_string(i) + "\n"));
  const auto names = Names(dir.path());
  ASSERT_EQ(names.size(), static_cast<size_t>(kLines));  // every line in a file of its own
  std::set<std::string> lines;
  for (const auto& name : names) lines.insert(ReadFile(dir / name));
  EXPECT_EQ(lines.size(), static_cast<size_t>(kLines));
}
