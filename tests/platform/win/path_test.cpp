#include "platform/win/path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win/search_path.h"
#include "tests/support/temp_dir.h"

namespace pvl::win {
namespace {

TEST(Path, SplitsAndJoinsWithSlashOnly) {
  EXPECT_TRUE(IsAbsolutePath("/data/x"));
  EXPECT_FALSE(IsAbsolutePath("data/x"));
  EXPECT_FALSE(IsAbsolutePath("C:\\data"));
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(PathDirectory("/a/b.txt"), "/a");
  EXPECT_EQ(PathDirectory("/b.txt"), "/");
  EXPECT_EQ(PathDirectory("b.txt"), "");
  EXPECT_EQ(PathFileName("/a/b.txt"), "b.txt");
  EXPECT_EQ(PathFileName("a\\b.txt"), "a\\b.txt");
}

// Stem and extension split the file name at its last dot; only the
// reading of a dot that begins the name differs between the two modes.
TEST(Path, StemAndExtension) {
  struct Case {
    const char* path;
    const char* stem;
    const char* extension;
    const char* stemInStem;  // with LeadingDot::kInStem
    const char* extensionInStem;
  } cases[] = {
      {"/a/name", "name", "", "name", ""},                           // no dot
      {"/a/.png", "", ".png", ".png", ""},                           // leading dot
      {"..", ".", ".", ".", "."},                                    // a dot after the leading one
      {"/a.b/name", "name", "", "name", ""},                         // dot in a folder name
      {"a.b/", "", "", "", ""},                                      // no file name
      {"/a/name.", "name", ".", "name", "."},                        // trailing dot
      {"/a/x.tar.gz", "x.tar", ".gz", "x.tar", ".gz"},               // several dots
      {"..x.png", "..x", ".png", "..x", ".png"},                     // several leading dots
      {"/Ã¤/bÃ¼.Ã¶", "bÃ¼", ".Ã¶", "bÃ¼", ".Ã¶"},  // UTF-8
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathStem(c.path), c.stem) << c.path;
    EXPECT_EQ(PathExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(PathStem(c.path, LeadingDot::kInStem), c.stemInStem) << c.path;
    EXPECT_EQ(PathExtension(c.path, LeadingDot::kInStem), c.extensionInStem) << c.path;
  }
}

TEST(Path, ProgramPathIsThisTest) {
  EXPECT_EQ(PathFileName(ProgramPath()), "platform_win_tests");
  EXPECT_TRUE(IsDirectory(ProgramDirectory()));
}

TEST(SearchPath, FindsInOrderAbsoluteProgramCurrentThenPath) {
  test::TempDir dir;
  std::string tool = dir.write("pvl_search_probe.txt", "x");
  EXPECT_EQ(SearchPath(tool), tool);
  EXPECT_FALSE(SearchPath(dir.file("missing.txt")));
  // A folder is not a match.
  EXPECT_FALSE(SearchPath(dir.str()));

  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", ("/nonexistent::" + dir.str()).c_str(), 1);
  EXPECT_EQ(SearchPath("pvl_search_probe.txt"), tool);
  EXPECT_FALSE(SearchPath("pvl_no_such_file_anywhere.txt"));
  // The program's own folder comes first.
  EXPECT_EQ(SearchPath("platform_win_tests"), ProgramPath());
  setenv("PATH", old_path.c_str(), 1);
}

TEST(SearchPath, NotesIniIsGivenOrFoundInAnyCase) {
  test::TempDir dir;
  const char* given = getenv("PICTAVEL_NOTES_INI");
  const std::string old_given = given ? given : "";
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  unsetenv("PICTAVEL_NOTES_INI");
  std::filesystem::create_directories(dir.file("sub/NOTES.ini"));  // a folder is no match
  const std::string ini = dir.write("Notes.INI", "[Notes]\n");
  setenv("PATH", ("/nonexistent:" + dir.file("sub") + ":" + dir.str()).c_str(), 1);
  EXPECT_EQ(FindNotesIni(), ini);
  setenv("PICTAVEL_NOTES_INI", "/elsewhere/notes.ini", 1);
  EXPECT_EQ(FindNotesIni(), "/elsewhere/notes.ini");
  setenv("PATH", old_path.c_str(), 1);
  if (given) setenv("PICTAVEL_NOTES_INI", old_given.c_str(), 1);
  else unsetenv("PICTAVEL_NOTES_INI");
}

}  // namespace
}  // namespace pvl::win

#include "platform/win/system_folders.h"

namespace pvl::win {
namespace {

TEST(SystemFolders, AreFolders) {
  EXPECT_TRUE(IsDirectory(WindowsDirectory()));
  EXPECT_TRUE(IsDirectory(SystemDirectory()));
  EXPECT_NE(SystemDirectory().find("lib"), std::string::npos);
}

}  // namespace
}  // namespace pvl::win
