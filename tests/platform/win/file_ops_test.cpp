#include "platform/win/file_ops.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/win/file.h"
#include "platform/win/last_error.h"
#include "platform/win/text_mode.h"
#include "tests/support/temp_dir.h"

namespace pvl::win {
namespace {

TEST(FileOps, WriteReadAppendAndDelete) {
  test::TempDir dir;
  std::string path = dir.file("a.bin");
  std::string message;
  std::string bytes("a\0b\r\n", 5);
  ASSERT_EQ(WriteFileBytes(path, bytes, 0, message), 0) << message;
  ASSERT_EQ(WriteFileBytes(path, "tail", kFileModeCreate | kFileModeNoTruncate | kFileModeWrite, message), 0);
  std::string read;
  ASSERT_EQ(ReadFileBytes(path, read, message), 0);
  EXPECT_EQ(read, bytes + "tail");
  EXPECT_EQ(FileSize(path), 9u);
  // Create without no-truncate starts afresh.
  ASSERT_EQ(WriteFileBytes(path, "new", 0, message), 0);
  ASSERT_EQ(ReadFileBytes(path, read, message), 0);
  EXPECT_EQ(read, "new");
  EXPECT_EQ(DeleteFile(path, message), 0);
  EXPECT_FALSE(FileSize(path));
}

TEST(FileOps, FailuresGiveOneWithMessageAndLastError) {
  test::TempDir dir;
  std::string missing = dir.file("missing.txt");
  std::string message, bytes;
  SetLastError(0);
  EXPECT_EQ(ReadFileBytes(missing, bytes, message), 1);
  EXPECT_EQ(message, missing + ": No such file or directory");
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(DeleteFile(missing, message), 1);
  EXPECT_EQ(WriteFileBytes(dir.file("no/such/dir.txt"), "x", 0, message), 1);
  EXPECT_EQ(ReadFileBytes(dir.str(), bytes, message), 1);  // a folder is not a file
  EXPECT_NE(message.find("Is a directory"), std::string::npos);
}

TEST(FileOps, CopyKeepsTargetUntilReplacementIsComplete) {
  test::TempDir dir;
  std::string from = dir.write("from.txt", "source");
  std::string to = dir.write("to.txt", "old");
  std::string message;
  EXPECT_EQ(CopyFile(from, to, /*fail_if_exists=*/true, message), 1);
  EXPECT_EQ(test::ReadFileBytes(to), "old");
  EXPECT_EQ(CopyFile(from, to, false, message), 0) << message;
  EXPECT_EQ(test::ReadFileBytes(to), "source");
  EXPECT_EQ(CopyFile(dir.file("missing"), to, false, message), 1);
  EXPECT_EQ(test::ReadFileBytes(to), "source");
  // No temporary file is left behind.
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(FileOps, ReplaceKeepsPermissionsAndMoveRespectsExisting) {
  test::TempDir dir;
  std::string path = dir.write("keep.txt", "one");
  chmod(path.c_str(), 0640);
  std::string message;
  ASSERT_EQ(ReplaceFileBytes(path, "two", message), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(test::ReadFileBytes(path), "two");

  std::string other = dir.write("other.txt", "three");
  EXPECT_EQ(MoveFile(other, path, false, message), 1);
  EXPECT_EQ(MoveFile(other, path, true, message), 0);
  EXPECT_EQ(test::ReadFileBytes(path), "three");
}

TEST(TextMode, LineEndsBothWays) {
  EXPECT_EQ(ToTextModeBytes("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(FromTextModeBytes("a\r\nb\rc\r\n"), "a\nb\rc\n");
}

}  // namespace
}  // namespace pvl::win
