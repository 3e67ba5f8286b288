/*
 * Tests CFileInfoArray, a list of CFileInfo records kept in an order chosen by a number passed per
 * call. AddFile reads one file and inserts it, returning its index; Scan walks a folder,
 * optionally into subfolders and optionally listing folders, matching names against a shell-style
 * mask, and reports the count by its return value and an optional counter. Scan inserts through
 * AddSorted, which a subclass can override, and stops when the cancel flag is set.
 */
#include "common/file_info_array.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/temp_dir.h"

namespace {

// Cuts the root folder from each path so the expectations stay short.
std::vector<std::string> Paths(const CFileInfoArray& a, const std::string& root) {
  std::vector<std::string> out;
  for (const CFileInfo& r : a) out.push_back(r.GetFilePath().substr(root.size()));
  return out;
}

TEST(FileInfoArray, SortedInsertionNewestFirstAmongEquals) {
  pvl::test::TempDir dir;
  CFileInfoArray by_size;
  EXPECT_EQ(by_size.AddFile(dir.write("first10", std::string(10, 'a')), 2), 0);
  EXPECT_EQ(by_size.AddFile(dir.write("five", std::string(5, 'a')), 2), 0);
  // Order 2 sorts by size; the second 10-byte file lands at index 1, ahead of the earlier one of
  // equal size.
  EXPECT_EQ(by_size.AddFile(dir.write("second10", std::string(10, 'a')), 2), 1);
  EXPECT_EQ(Paths(by_size, dir.str()), (std::vector<std::string>{"/five", "/second10", "/first10"}));

  CFileInfoArray down;
  // Sizes are 1, 0 and 2 bytes for b, a and c, so order 3 puts the largest first.
  for (const char* n : {"b", "a", "c"}) down.AddFile(dir.write(n, std::string(n[0] - 'a', 'x')), 3);
  EXPECT_EQ(Paths(down, dir.str()), (std::vector<std::string>{"/c", "/b", "/a"}));

  CFileInfoArray by_path;
  dir.write("C", "");
  // Order 4 compares paths byte by byte; order 5 reverses it.
  for (const char* n : {"b", "C", "a"}) by_path.AddFile(dir.file(n), 4);  // byte order: "C" < "a"
  EXPECT_EQ(Paths(by_path, dir.str()), (std::vector<std::string>{"/C", "/a", "/b"}));
  CFileInfoArray reversed;
  for (const char* n : {"b", "C", "a"}) reversed.AddFile(dir.file(n), 5);
  EXPECT_EQ(Paths(reversed, dir.str()), (std::vector<std::string>{"/b", "/a", "/C"}));

  CFileInfoArray unsorted;
  unsorted.AddFile(dir.file("z"), 0);
  // Order 0 appends; a missing file is still added, at index 1, with size 0.
  EXPECT_EQ(unsorted.AddFile(dir.file("nothing-here"), 0), 1);
  EXPECT_EQ(unsorted.GetAt(1).GetSize64(), 0u);
}

TEST(FileInfoArray, RecursiveScanListsSubfoldersFilesFirst) {
  pvl::test::TempDir dir;
  dir.write("a.jpg", "a");
  dir.write("A2.JPG", "aa");
  dir.write("note.txt", "t");
  dir.write(".hidden.jpg", "h");
  mkdir(dir.file("sub").c_str(), 0700);
  dir.write("sub/b.jpg", "b");
  mkdir(dir.file("sub/deeper.jpg").c_str(), 0700);  // a folder is never listed as a file

  CFileInfoArray files;
  std::atomic<int32_t> counter{0};
  // The mask matches as a shell's: in its own case, and not the dot-file.
  EXPECT_EQ(files.Scan(dir.str() + "/", "*.jpg", true, 0, false, nullptr, &counter), 2);
  EXPECT_EQ(counter.load(), 2);
  EXPECT_EQ(Paths(files, dir.str()), (std::vector<std::string>{"/sub/b.jpg", "/a.jpg"}));

  CFileInfoArray flat;
  // Without recursion only a.jpg matches.
  EXPECT_EQ(flat.Scan(dir.str() + "/", "*.jpg", false, 0, false, nullptr, nullptr), 1);

  CFileInfoArray with_dirs;
  // Folders are listed whatever the mask, so sub and sub/deeper.jpg join note.txt; the root here
  // has no trailing slash.
  EXPECT_EQ(with_dirs.Scan(dir.str(), "*.txt", true, 4, true, nullptr, nullptr), 3);
  EXPECT_EQ(Paths(with_dirs, dir.str()), (std::vector<std::string>{"/note.txt", "/sub", "/sub/deeper.jpg"}));
}

TEST(FileInfoArray, MasksAndLinks) {
  pvl::test::TempDir dir;
  dir.write("README", "r");
  dir.write("x.tar.gz", "x");
  mkdir(dir.file("real").c_str(), 0700);
  dir.write("real/inside.dat", "i");
  // A link back up would make the scan circle; a link to a file is a file.
  ASSERT_EQ(symlink(dir.str().c_str(), dir.file("real/loop").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("README").c_str(), dir.file("readme-link").c_str()), 0);

  CFileInfoArray all;
  // readme-link counts as a file, the loop link is not entered and the folder real is not listed,
  // giving 4.
  EXPECT_EQ(all.Scan(dir.str() + "/", "*", true, 4, false, nullptr, nullptr), 4);
  EXPECT_EQ(Paths(all, dir.str()),
            (std::vector<std::string>{"/README", "/readme-link", "/real/inside.dat", "/x.tar.gz"}));

  // "*.*" asks for a dot, as in a shell.
  CFileInfoArray dotted;
  // Only x.tar.gz has a dot; real is a folder.
  EXPECT_EQ(dotted.Scan(dir.str() + "/", "*.*", false, 0, false, nullptr, nullptr), 1);

  CFileInfoArray exact;
  EXPECT_EQ(exact.Scan(dir.str() + "/", "readme", false, 0, false, nullptr, nullptr), 0);
  EXPECT_EQ(exact.Scan(dir.str() + "/", "README", false, 0, false, nullptr, nullptr), 1);
  // Matching is case-sensitive and each ? stands for exactly one character.
  EXPECT_EQ(exact.Scan(dir.str() + "/", "?EADM?", false, 0, false, nullptr, nullptr), 1);
}

TEST(FileInfoArray, CancelDuringSubfolderPassSkipsTheFilePass) {
  pvl::test::TempDir dir;
  dir.write("top.jpg", "t");
  mkdir(dir.file("sub").c_str(), 0700);
  std::atomic<int32_t> cancel{0};
  CFileInfoArray a;
  // The subfolder entry itself is added, then the flag stops the scan.
  struct CancelAfterAdd : CFileInfoArray {
    std::atomic<int32_t>* flag;
    int AddSorted(const CFileInfo& info, int order) override {
      flag->store(1);
      return CFileInfoArray::AddSorted(info, order);
    }
  } cancelling;
  cancelling.flag = &cancel;
  // Folders are listed, so the subfolder entry is added and sets the flag, and top.jpg is never
  // reached.
  EXPECT_EQ(cancelling.Scan(dir.str() + "/", "*", false, 0, true, &cancel, nullptr), 1);
  EXPECT_EQ(cancelling.GetAt(0).GetFilePath(), dir.file("sub"));
  cancel = 1;
  // A flag set before the call stops Scan before anything is added.
  EXPECT_EQ(a.Scan(dir.str() + "/", "*", false, 0, false, &cancel, nullptr), 0);
}

}  // namespace
