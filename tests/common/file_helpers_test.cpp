/*
 * Tests the whole-file text and byte helpers: each returns 0 on success or 1 with a message naming
 * the path, and the uint32 flags combine pvl::win file mode and type constants. Flags of 0 mean a
 * truncating text write for WriteTextFile but read-only access for WriteBufferFile.
 */
#include "common/file_helpers.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/win/file.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ReadFileBytes;

TEST(WriteTextFile, TextModeAppendRepairAndFolders) {
  pvl::test::TempDir dir;
  std::string message;
  std::string path = dir.file("log.txt");
  // Default flags write in text mode, turning each \n into \r\n.
  ASSERT_EQ(WriteTextFile(path, "a\nb\n", message, 0, false, false), 0) << message;
  EXPECT_EQ(ReadFileBytes(path), "a\r\nb\r\n");

  uint32_t append = pvl::win::kFileModeCreate | pvl::win::kFileModeNoTruncate |
                    pvl::win::kFileModeWrite | pvl::win::kFileTypeText;
  // NoTruncate with Create keeps the earlier content and adds after it.
  ASSERT_EQ(WriteTextFile(path, "c\n", message, append, false, false), 0);
  EXPECT_EQ(ReadFileBytes(path), "a\r\nb\r\nc\r\n");

  uint32_t binary = pvl::win::kFileModeCreate | pvl::win::kFileModeWrite;
  // Without kFileTypeText the newline is written unchanged and the file is replaced.
  ASSERT_EQ(WriteTextFile(path, "raw\n", message, binary, false, false), 0);
  EXPECT_EQ(ReadFileBytes(path), "raw\n");

  // With both flags true the missing folders are made and the '|' in the name becomes '-'.
  ASSERT_EQ(WriteTextFile(dir.file("new/sub/re|port.txt"), "x", message, 0, true, true), 0) << message;
  EXPECT_EQ(ReadFileBytes(dir.file("new/sub/re-port.txt")), "x");

  EXPECT_EQ(WriteTextFile(dir.file("none/x.txt"), "x", message, 0, false, false), 1);
  // The message is the path, a colon and the system's error text.
  EXPECT_EQ(message, dir.file("none/x.txt") + ": No such file or directory");
}

TEST(WriteBufferFile, BytesWithTheGivenFlags) {
  pvl::test::TempDir dir;
  std::string message;
  std::string path = dir.file("bytes.bin");
  const char bytes[] = {'\x00', '\n', '\xFF'};
  uint32_t create = pvl::win::kFileModeCreate | pvl::win::kFileModeWrite;
  ASSERT_EQ(WriteBufferFile(path, bytes, sizeof bytes, message, create), 0);
  EXPECT_EQ(ReadFileBytes(path), std::string(bytes, 3));
  EXPECT_EQ(GetFileSizeOf(path), 3u);
  EXPECT_EQ(GetFileSizeOf(dir.file("missing")), 0u);
  // Read-only flags cannot write.
  EXPECT_EQ(WriteBufferFile(path, bytes, sizeof bytes, message, 0), 1);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(ReadFileBytes(path), std::string(bytes, 3));
}

TEST(ReadTextFile, LinesJoinedWithoutLeadingEmptyLines) {
  pvl::test::TempDir dir;
  std::string text, message;
  // CRLF pairs become \n, the leading empty line is dropped, the blank line inside is kept and the
  // final line break is dropped.
  ASSERT_EQ(ReadTextFile(dir.write("t.txt", "\r\na\r\n\r\nb\r\n"), text, message), 0);
  EXPECT_EQ(text, "a\n\nb");
  ASSERT_EQ(ReadTextFile(dir.write("u.txt", "x\ny"), text, message), 0);
  EXPECT_EQ(text, "x\ny");
  text = "old";
  EXPECT_EQ(ReadTextFile(dir.file("missing"), text, message), 1);
  // A failed read clears text instead of keeping the old value.
  EXPECT_EQ(text, "");
  EXPECT_NE(message.find("No such file"), std::string::npos);
}

}  // namespace
