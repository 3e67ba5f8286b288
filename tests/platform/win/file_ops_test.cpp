/*
 * Tests the file helpers that return 0 on success, or 1 with a message and a last error. They
 * write, append, read, copy, move and delete files. The tests also check that a replaced file
 * keeps its mode and owner, writes through symbolic links, and refuses a target with hard links.
 * Special files are refused as copy sources, and a failed copy leaves the target and folder as
 * they were. Last come the CRLF conversions of text mode.
 */
#include "platform/win/file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
  // The NUL and CRLF check that bytes are written as they are, with no text-mode change.
  std::string bytes("a\0b\r\n", 5);
  ASSERT_EQ(WriteFileBytes(path, bytes, 0, message), 0) << message;
  // With no-truncate the write lands after the existing 5 bytes, giving 9 in all.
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
  // A missing file gives an empty size.
  EXPECT_FALSE(FileSize(path));
}

TEST(FileOps, FailuresGiveOneWithMessageAndLastError) {
  test::TempDir dir;
  std::string missing = dir.file("missing.txt");
  std::string message, bytes;
  // Clearing the last error first proves that the failed read set ENOENT.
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
  // With fail_if_exists true, an existing target is refused and keeps its content.
  EXPECT_EQ(CopyFile(from, to, /*fail_if_exists=*/true, message), 1);
  EXPECT_EQ(test::ReadFileBytes(to), "old");
  EXPECT_EQ(CopyFile(from, to, false, message), 0) << message;
  EXPECT_EQ(test::ReadFileBytes(to), "source");
  EXPECT_EQ(CopyFile(dir.file("missing"), to, false, message), 1);
  EXPECT_EQ(test::ReadFileBytes(to), "source");
  // No temporary file is left behind.
  size_t entries = 0;
  // Only from.txt and to.txt should remain; any leftover temporary file would make the count 3.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(FileOps, ReplaceKeepsPermissionsAndMoveRespectsExisting) {
  test::TempDir dir;
  std::string path = dir.write("keep.txt", "one");
  // Mode 0640 is not the usual default, so the check below shows that the replacement kept it.
  chmod(path.c_str(), 0640);
  std::string message;
  ASSERT_EQ(ReplaceFileBytes(path, "two", message), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(test::ReadFileBytes(path), "two");

  std::string other = dir.write("other.txt", "three");
  // With false, a move onto an existing name fails; with true, it replaces that name.
  EXPECT_EQ(MoveFile(other, path, false, message), 1);
  EXPECT_EQ(MoveFile(other, path, true, message), 0);
  EXPECT_EQ(test::ReadFileBytes(path), "three");
}

// Both ways of replacing content, ReplaceFileBytes and CopyFile onto an existing name, must pass
// the same checks.
TEST(FileOps, ReplacementsKeepModeFollowLinksAndNeverSplitHardLinks) {
  namespace fs = std::filesystem;
  // Each way a file's content is replaced, onto each kind of existing name.
  using Replace = int (*)(const std::string& to, test::TempDir& dir, std::string& message);
  const struct {
    const char* how;
    Replace replace;
  } ways[] = {
      {"replace", [](const std::string& to, test::TempDir&, std::string& m) { return ReplaceFileBytes(to, "new", m); }},
      {"copy", [](const std::string& to, test::TempDir& dir, std::string& m) {
         return CopyFile(dir.write("src", "new"), to, false, m);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    test::TempDir dir;
    std::string message;
    const std::string real = dir.write("real", "old");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);

    // A plain private file keeps its mode, and its owner and group where
    // the process may set them (only a privileged one may give a file away).
    const bool privileged = geteuid() == 0;
    if (privileged) {
      // Arbitrary ids that only a privileged process may assign. Without privilege, the owner must
      // stay the process's own user.
      ASSERT_EQ(chown(real.c_str(), 4321, 4322), 0);
    }
    ASSERT_EQ(way.replace(real, dir, message), 0) << message;
    EXPECT_EQ(test::ReadFileBytes(real), "new");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, privileged ? 4321u : geteuid());
    if (privileged) {
      EXPECT_EQ(st.st_gid, 4322u);
    }

    // A chain of links (relative, then absolute) is written through.
    fs::create_directories(dir.file("sub"));
    fs::create_symlink(real, dir.file("sub/abs"));
    // The relative target "sub/abs" resolves from the folder that holds rel, so rel leads to
    // sub/abs and then to real.
    fs::create_symlink("sub/abs", dir.file("rel"));
    // Resets real to "old" and mode 0600, so the checks below show the write went through the
    // links.
    dir.write("real", "old");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(way.replace(dir.file("rel"), dir, message), 0) << message;
    EXPECT_TRUE(fs::is_symlink(dir.file("rel")));
    EXPECT_TRUE(fs::is_symlink(dir.file("sub/abs")));
    EXPECT_EQ(test::ReadFileBytes(real), "new");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));

    // A file with a second name is refused, both names unchanged.
    fs::create_hard_link(real, dir.file("twin"));
    SetLastError(0);
    // real now has two names, so the replacement is refused with kErrorHardLinkedTarget. Both
    // names keep the earlier content and the link count stays 2.
    EXPECT_EQ(way.replace(dir.file("twin"), dir, message), 1);
    EXPECT_EQ(GetLastError(), kErrorHardLinkedTarget);
    EXPECT_NE(message.find("hard links"), std::string::npos) << message;
    EXPECT_EQ(test::ReadFileBytes(real), "new");
    EXPECT_EQ(fs::hard_link_count(real), 2u);

    // The longest name a folder holds still gets its temporary sibling.
    const std::string longest = dir.write(std::string(255, 'n'), "old");
    ASSERT_EQ(way.replace(longest, dir, message), 0) << message;
    EXPECT_EQ(test::ReadFileBytes(longest), "new");
  }

  // A move's copy replaces the name itself, as a rename would.
  test::TempDir dir;
  std::string message;
  const std::string real = dir.write("real", "old");
  fs::create_symlink(real, dir.file("link"));
  // Unlike CopyFile, this replaces the link itself: link becomes a plain file and real keeps
  // "old".
  ASSERT_EQ(CopyFileAsMoved(dir.write("src", "moved"), dir.file("link"), false, message), 0) << message;
  EXPECT_FALSE(fs::is_symlink(dir.file("link")));
  EXPECT_EQ(test::ReadFileBytes(dir.file("link")), "moved");
  EXPECT_EQ(test::ReadFileBytes(real), "old");
}

TEST(FileOps, CopyRefusesWhatIsNoRegularFileWithoutWaiting) {
  test::TempDir dir;
  const std::string fifo = dir.file("fifo.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string source;
    uint32_t error;
  } cases[] = {{"/dev/zero", kErrorNotRegularFile}, {fifo, kErrorNotRegularFile}, {dir.str(), EISDIR}};
  for (const auto& c : cases) {
    std::string message;
    SetLastError(0);
    EXPECT_EQ(CopyFile(c.source, dir.file("copy.jpg"), false, message), 1) << c.source;
    EXPECT_EQ(GetLastError(), c.error) << c.source;
    EXPECT_NE(message.find(c.source), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.jpg")));
  }
  std::string message;
  // A move from a device is refused the same way and creates nothing.
  EXPECT_EQ(MoveFile("/dev/zero", dir.file("moved.jpg"), true, message), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("moved.jpg")));
}

TEST(TextMode, LineEndsBothWays) {
  EXPECT_EQ(ToTextModeBytes("a\nb\n"), "a\r\nb\r\n");
  // Only CR LF pairs become LF; the lone CR before c is kept.
  EXPECT_EQ(FromTextModeBytes("a\r\nb\rc\r\n"), "a\nb\rc\n");
}

}  // namespace
}  // namespace pvl::win
