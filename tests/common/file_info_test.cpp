/*
 * Tests CFileInfo, a record that ReadFrom fills from a path or a shell-style pattern, and its
 * running checksums. ComputeChecksum and ComputeCrc32 take a byte limit, a restart flag, an
 * optional cancel flag and an optional progress counter; a call with restart false goes on from
 * where the previous call stopped, so a restarting call has to come first.
 */
#include "common/file_info.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_dir.h"

namespace {

TEST(FileInfo, ReadFromFillsPathSizeAndTimes) {
  pvl::test::TempDir dir;
  std::string path = dir.write("photo.Big.JPG", std::string(70000, 'x'));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);

  CFileInfo info;
  info.ReadFrom(path, 7);
  EXPECT_EQ(info.GetFilePath(), path);
  EXPECT_EQ(info.GetSize64(), 70000u);
  EXPECT_EQ(info.GetSize(), 70000u);
  EXPECT_EQ(info.GetLastWriteTime().GetTime(), st.st_mtime);
  EXPECT_LE(info.GetCreationTime().GetTime(), st.st_mtime);
  // Paths here have no drive, so the drive is empty and the directory keeps its trailing slash.
  EXPECT_EQ(info.GetDrive(), "");
  EXPECT_EQ(info.GetDirectory(), dir.str() + "/");
  // Only the last dot starts the extension, which keeps its dot and its case.
  EXPECT_EQ(info.GetName(), "photo.Big");
  EXPECT_EQ(info.GetExtension(), ".JPG");

  // A pattern fills the record from its first match, under the match's name;
  // letters match in their own case.
  CFileInfo by_mask;
  by_mask.ReadFrom(dir.file("*.JPG"), 0);
  EXPECT_EQ(by_mask.GetFilePath(), path);
  CFileInfo other_case;
  other_case.ReadFrom(dir.file("*.jpg"), 0);
  EXPECT_EQ(other_case.GetFilePath(), "");

  // Nothing found: the record stays as it was.
  CFileInfo missing;
  CTime before = missing.GetLastWriteTime();
  missing.ReadFrom(dir.file("nothing.txt"), 1);
  EXPECT_EQ(missing.GetFilePath(), "");
  EXPECT_EQ(missing.GetSize64(), 0u);
  EXPECT_EQ(missing.GetLastWriteTime(), before);
}

TEST(FileInfo, WordSumCountsWholeWordsAndTheTail) {
  pvl::test::TempDir dir;
  CFileInfo six;
  six.ReadFrom(dir.write("six", std::string("\x01\x02\x03\x04\x05\x06", 6)), 0);
  // One whole little-endian word 0x04030201 plus the tail bytes 05 06 read as 0x0605 gives
  // 0x04030806.
  EXPECT_EQ(six.ComputeChecksum(0, true, nullptr, nullptr), 0x04030806u);

  std::string bytes(100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i + 1);
  auto sum_of = [&](size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i + 4 <= n; i += 4) {
      s += uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
           uint32_t(uint8_t(bytes[i + 2])) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24;
    }
    return s;
  };
  CFileInfo info;
  info.ReadFrom(dir.write("hundred", bytes), 0);
  std::atomic<int32_t> progress{0};
  // A limit of 5 rounds up to whole words, so 8 bytes are summed and progress shows 8.
  EXPECT_EQ(info.ComputeChecksum(5, true, nullptr, &progress), sum_of(8));
  EXPECT_EQ(progress.load(), 8);
  // Limit 0 with restart false continues to the end, summing all 25 words, and progress reaches
  // 100.
  EXPECT_EQ(info.ComputeChecksum(0, false, nullptr, &progress), sum_of(100));
  EXPECT_EQ(progress.load(), 100);
  // A limit past the end sums the whole file.
  EXPECT_EQ(info.ComputeChecksum(1000, true, nullptr, nullptr), sum_of(100));
}

TEST(FileInfo, Crc32WholeInPartsAndWithoutReopening) {
  pvl::test::TempDir dir;
  std::string path = dir.write("digits", "123456789");
  CFileInfo info;
  info.ReadFrom(path, 0);
  EXPECT_EQ(info.ComputeCrc32(0, true, nullptr, nullptr), 0xCBF43926u);

  CFileInfo parts;
  parts.ReadFrom(path, 0);
  uint32_t running = parts.ComputeCrc32(4, true, nullptr, nullptr);
  // The partial value is the running register before the final inversion.
  EXPECT_NE(running, 0xCBF43926u);  // not inverted yet
  EXPECT_EQ(parts.ComputeCrc32(0, false, nullptr, nullptr), 0xCBF43926u);

  // Finished: later calls return the value without opening the file.
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(parts.ComputeCrc32(0, false, nullptr, nullptr), 0xCBF43926u);
  // Restarting on a file that is gone leaves the fresh state.
  EXPECT_EQ(parts.ComputeCrc32(0, true, nullptr, nullptr), 0xFFFFFFFFu);

  CFileInfo empty;
  empty.ReadFrom(dir.write("empty", ""), 0);
  EXPECT_EQ(empty.ComputeCrc32(0, true, nullptr, nullptr), 0u);
}

TEST(FileInfo, CancelledChecksumChangesNothing) {
  pvl::test::TempDir dir;
  CFileInfo info;
  info.ReadFrom(dir.write("big", std::string(100000, 'z')), 0);
  std::atomic<int32_t> cancel{1};
  std::atomic<int32_t> progress{0};
  EXPECT_EQ(info.ComputeChecksum(0, true, &cancel, &progress), 0u);
  // A set cancel flag makes the call return 0 without reading or counting.
  EXPECT_EQ(progress.load(), 0);
  cancel = 0;
  uint32_t full = info.ComputeChecksum(0, false, &cancel, &progress);
  // Each word is 0x7A7A7A7A; the running sum and this product both wrap modulo 2^32, so they
  // agree.
  EXPECT_EQ(full, 25000u * 0x7A7A7A7Au);
  EXPECT_EQ(progress.load(), 100000);
}

}  // namespace
