/*
 * Tests path helpers: splitting paths, replacing characters not allowed in file names, and
 * creating folder trees. It also covers finding the temporary folder, resolving links and locating
 * files.
 */
#include "common/path_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

struct Split {
  // drive starts as "keep" so that the tests can see whether SplitPath wrote it.
  std::string drive = "keep", directory, name, extension;
};

Split SplitOf(bool is_directory, const std::string& path) {
  Split s;
  SplitPath(is_directory, path, s.drive, s.directory, s.name, s.extension);
  return s;
}

TEST(SplitPath, AbsoluteRelativeFileAndDirectory) {
  // For an absolute path the drive becomes empty and the directory loses its leading slash. The
  // extension is split off at the last dot, without the dot.
  Split s = SplitOf(false, "/Data/Pics/img.jpg");
  EXPECT_EQ(s.drive, "");
  EXPECT_EQ(s.directory, "Data/Pics");
  EXPECT_EQ(s.name, "img");
  EXPECT_EQ(s.extension, "jpg");

  // With is_directory true, all of the remaining path is the directory and the name is empty.
  s = SplitOf(true, "/Data/Pics/img.jpg");
  EXPECT_EQ(s.directory, "Data/Pics/img.jpg");
  EXPECT_EQ(s.name, "");

  // A relative path keeps its first character and leaves the drive alone.
  s = SplitOf(false, "Data/a.b/file");
  EXPECT_EQ(s.drive, "keep");
  EXPECT_EQ(s.directory, "Data/a.b");
  EXPECT_EQ(s.name, "file");
  EXPECT_EQ(s.extension, "");

  // Only the last dot starts the extension, and a file directly under "/" gets an empty directory.
  s = SplitOf(false, "img.tar.gz");
  EXPECT_EQ(s.directory, "");
  EXPECT_EQ(s.name, "img.tar");
  EXPECT_EQ(s.extension, "gz");

  s = SplitOf(false, "/x.txt");
  EXPECT_EQ(s.directory, "");
  EXPECT_EQ(s.name, "x");
}

TEST(MakeValid, FileNamesAndPaths) {
  std::string n = "a:b?c";
  // The return value counts replaced characters: ':' and '?' become '-', giving 2. In the second
  // name, '<' and '>' become '(' and ')', '"' becomes "'", '|' becomes '-', and 0x01 and 0x1A are
  // removed, seven changes in all. '*', 0x1B and the UTF-8 bytes stay.
  EXPECT_EQ(MakeValidFileName(n), 2);
  EXPECT_EQ(n, "a-b-c");
  n = "<x>\"y\"|*\x01\x1A\x1B\xC3\xA9";
  EXPECT_EQ(MakeValidFileName(n), 7);
  EXPECT_EQ(n, "(x)'y'-*\x1B\xC3\xA9");

  n = std::string(300, 'n');
  // A name over 250 bytes is cut to 250 and given "...", which is not counted as a change. When
  // the cut would split a two-byte UTF-8 character, it backs off to 249 bytes.
  EXPECT_EQ(MakeValidFileName(n), 0);
  EXPECT_EQ(n, std::string(250, 'n') + "...");
  n = std::string(249, 'n') + "\xC3\xA9" + std::string(50, 'n');  // é spans bytes 249-250
  MakeValidFileName(n);
  EXPECT_EQ(n, std::string(249, 'n') + "...");

  std::string p = "/Out/re|port.txt";
  // MakeValidPath returns true only when a character was replaced. Collapsing a doubled slash,
  // dropping the trailing slash and leaving ".." in place all return false.
  EXPECT_TRUE(MakeValidPath(p, false));
  EXPECT_EQ(p, "/Out/re-port.txt");
  p = "/Out//sub/x.txt";
  EXPECT_FALSE(MakeValidPath(p, false));
  EXPECT_EQ(p, "/Out/sub/x.txt");
  p = "/x.txt";
  EXPECT_FALSE(MakeValidPath(p, false));
  EXPECT_EQ(p, "/x.txt");
  p = "out/a?.txt";
  EXPECT_TRUE(MakeValidPath(p, false));
  EXPECT_EQ(p, "out/a-.txt");
  p = "/a/../b/";
  EXPECT_FALSE(MakeValidPath(p, true));
  EXPECT_EQ(p, "/a/../b");
}

TEST(CreateDirectory, TreeAndForPath) {
  pvl::test::TempDir dir;
  // An empty path fails. A tree that already exists, even with a trailing slash, succeeds without
  // change. A regular file in the way makes creation fail.
  EXPECT_FALSE(CreateDirectoryTree(""));
  std::string deep = dir.file("a/b/c");
  EXPECT_TRUE(CreateDirectoryTree(deep));
  struct stat st;
  EXPECT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(CreateDirectoryTree(deep + "/"));  // all there: nothing to do

  // Only the folders of the path are created, not its last component.
  EXPECT_TRUE(CreateDirectoryForPath(dir.file("x/y/file.txt")));
  EXPECT_EQ(stat(dir.file("x/y").c_str(), &st), 0);
  EXPECT_NE(stat(dir.file("x/y/file.txt").c_str(), &st), 0);

  dir.write("plain", "f");
  EXPECT_FALSE(CreateDirectoryTree(dir.file("plain/sub")));  // a file is in the way
}

TEST(Folders, TempLongShortAndLinks) {
  std::string temp;
  // The return value is the length of the folder name stored, which has no trailing slash.
  int n = GetTempDirectory(260, temp);
  EXPECT_EQ(n, static_cast<int>(temp.size()));
  EXPECT_GT(n, 0);
  EXPECT_NE(temp.back(), '/');

  std::string out;
  // Long and short names are the path itself here; GetShortPath also removes surrounding quotes.
  GetLongPathNameOf("/some/path", out);
  EXPECT_EQ(out, "/some/path");
  GetShortPath("\"/with space/x\"", out);
  EXPECT_EQ(out, "/with space/x");
  EXPECT_GT(GetWindowsDirectoryPath(260, out), 0);

  pvl::test::TempDir dir;
  std::string target = dir.write("target.txt", "t");
  ASSERT_EQ(symlink("target.txt", dir.file("rel.lnk").c_str()), 0);
  // A relative symbolic link resolves against the link's own folder to the target's full path, and
  // a path that is not a link resolves to itself.
  EXPECT_EQ(ResolveShellLink(dir.file("rel.lnk")), target);
  EXPECT_EQ(ResolveShellLink(target), target);

  EXPECT_TRUE(FileExistsOnPath(target));
  EXPECT_TRUE(FindFileOnPath(target, out));
  EXPECT_EQ(out, target);
  // When the file is not found, out is cleared.
  EXPECT_FALSE(FindFileOnPath(dir.file("missing"), out));
  EXPECT_EQ(out, "");
}

}  // namespace
