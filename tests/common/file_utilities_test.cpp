/*
 * Tests the platform file utilities: temporary names under TMPDIR, folder-tree deletion, opening a
 * file with its associated program, the text clipboard and child-window lookup. ScopedTmpDir
 * points TMPDIR at the test's folder and restores or removes it on destruction, so
 * MakeTempFileName and the clipboard file stay inside that folder. Tests that must run without a
 * desktop unset DISPLAY and set it back afterwards.
 */
#include "common/file_utilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/child_window.h"
#include "common/clipboard_text.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Points the temporary folder at a private one for the test's lifetime.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& dir) {
    // Records whether TMPDIR was set, so the destructor knows whether to restore it or unset it.
    if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpDir() { had_ ? ::setenv("TMPDIR", old_.c_str(), 1) : ::unsetenv("TMPDIR"); }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(MakeTempFileName, SameNameEveryCallAndThePrefixFolderIsMade) {
  pvl::test::TempDir dir;
  ScopedTmpDir tmp(dir.str());
  const std::string name = MakeTempFileName(true, "img", "jpg");
  // With true the result is a bare name from the prefix, a number and the extension, and a folder
  // named after the prefix is made in the temporary folder.
  EXPECT_EQ(name, "img1.jpg");
  EXPECT_EQ(MakeTempFileName(true, "img", "jpg"), name);
  EXPECT_TRUE(fs::is_directory(dir.path() / "img"));
  EXPECT_FALSE(fs::exists(dir.path() / "img" / "dummy.txt"));
  // With false the prefix is cut to three characters, the extension defaults to TMP and the full
  // path comes back without the file being made.
  EXPECT_EQ(MakeTempFileName(false, "image", ""), dir.str() + "/ima1.TMP");
  EXPECT_FALSE(fs::exists(dir.path() / "ima1.TMP"));
  // A prefix cannot lead out of the temporary folder.
  const std::string escaped = MakeTempFileName(false, "../x", "tmp");
  EXPECT_EQ(fs::path(escaped).parent_path(), dir.path());
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x"));
}

TEST(DeleteFolderTree, RemovesReadOnlyFilesSubfoldersAndLinksWithoutFollowingThem) {
  pvl::test::TempDir dir;
  const fs::path tree = dir.path() / "tree";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(tree / "sub" / "deeper");
  fs::create_directories(outside);
  std::ofstream(tree / "readonly.txt") << "x";
  std::ofstream(tree / "sub" / "a.txt") << "a";
  std::ofstream(tree / "sub" / "deeper" / "b.txt") << "b";
  std::ofstream(outside / "keep.txt") << "k";
  ::chmod((tree / "readonly.txt").c_str(), 0444);
  fs::create_directory_symlink(outside, tree / "link");

  EXPECT_TRUE(DeleteFolderTree(tree.string()));
  EXPECT_FALSE(fs::exists(tree));
  // The directory link inside the tree is removed, not followed, so the outside folder keeps its
  // file.
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  // A folder that is not there gives false.
  EXPECT_FALSE(DeleteFolderTree((dir.path() / "missing").string()));
  EXPECT_TRUE(IsDotOrDotDot("."));
  EXPECT_TRUE(IsDotOrDotDot(".."));
  // Only exactly "." and ".." count.
  EXPECT_FALSE(IsDotOrDotDot("...x"));
}

TEST(OpenWithAssociatedProgram, NothingToOpenGivesFalse) {
  pvl::test::TempDir dir;
  EXPECT_FALSE(OpenWithAssociatedProgram(""));
  EXPECT_FALSE(OpenWithAssociatedProgram(dir.str() + "/missing.txt"));
  const std::string file = dir.str() + "/file.xyz";
  std::ofstream(file) << "x";
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(OpenWithAssociatedProgram(file));  // no desktop to open it on
  if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}

TEST(ClipboardText, RoundTripsText) {
  pvl::test::TempDir dir;
  ScopedTmpDir tmp(dir.str());
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");  // the per-user clipboard file, not the desktop's
  std::string text = "old";
  // The literal is split after \x9F so the hex escape does not swallow the 'e'.
  EXPECT_EQ(SetClipboardText("Gr\xC3\xBC\xC3\x9F" "e\r\nzwei"), 0);
  // The count is in bytes with the CRLF kept: Gr 2, two two-byte letters 4, e 1, CRLF 2, zwei 4,
  // 13 in all.
  EXPECT_EQ(GetClipboardText(text), 13);
  EXPECT_EQ(text, "Gr\xC3\xBC\xC3\x9F" "e\r\nzwei");
  EXPECT_EQ(SetClipboardText(""), 0);
  EXPECT_EQ(GetClipboardText(text), 0);
  EXPECT_EQ(text, "");
  if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}

TEST(ChildWindows, FindByClassAndText) {
  CWnd parent("Dialog", "", 0);
  parent.AddChild("Static", "Name:", 10);
  CWnd* rich = parent.AddChild("RichEdit20A", "first", 11);
  CWnd* edit = parent.AddChild("Edit", "second", 12);
  parent.AddChild("Button", "OK", -1);

  // The RichEdit20A child is the first match for "Edit" and the Edit child the second, so the last
  // argument counts matches in the order the children were added.
  EXPECT_EQ(FindChildWindowByClass(&parent, "Edit", 0), rich);
  EXPECT_EQ(FindChildWindowByClass(&parent, "Edit", 1), edit);
  EXPECT_EQ(FindChildWindowByClass(&parent, "Button", 1), nullptr);  // identifier -1
  EXPECT_EQ(FindChildWindowByClass(&parent, "ListBox", 0), nullptr);
  // "sec" finds the child whose text is "second", so part of the text is enough.
  EXPECT_EQ(FindChildWindowByClassAndText(&parent, "Edit", "sec", 0), edit);
  EXPECT_EQ(FindChildWindowByClassAndText(&parent, "Edit", "third", 0), nullptr);
  EXPECT_EQ(FindChildWindowByClassAndText(&parent, "Button", "OK", 1), nullptr);
}

}  // namespace
