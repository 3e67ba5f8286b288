#include "cli/target_clashes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/target_file_name.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pvl::engine::ComposedTargetName;
using pvl::cli::FindTargetClash;
using pvl::cli::PlannedWrite;

// Runs in a folder of its own and comes back.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// The names pvlcli plans are the names the engine's file exports write:
// the same composition, but nothing is created while planning.
TEST(ComposedTargetName, IsTheNameTheEngineWritesAndCreatesNothing) {
  pvl::test::TempDir dir;
  InFolder here(dir.str());
  const std::string abs = dir.str();
  dir.write("12-photo.jpg", "not a picture");
  const struct {
    std::string source;
    std::string options;
    std::string target;
  } cases[] = {
      {abs + "/12-photo.jpg", "", "copy.jpg"},
      {abs + "/12-photo.jpg", "", "sub/new/copy.jpg"},
      {"12-photo.jpg", "", "copy.jpg"},
      {abs + "/12-photo.jpg", "", "$(ORIGINAL_IMG_FILENAMEONLY).bak"},
      {abs + "/12-photo.jpg", "SKIPLEADINGNUMBERSINFILENAME:0", "$(ORIGINAL_IMG_FILENAMEONLY).bak"},
      {abs + "/12-photo.jpg", "", "out/$(ORIGINAL_IMG_FILEEXT)/$(NO_SUCH_VARIABLE)x.jpg"},
      {abs + "/12-photo.jpg", "", "$(ORIGINAL_IMG_FULLPATH).bak"},
      {"https://example.org/a.jpg", "", "web-$(ORIGINAL_IMG_FILENAMEONLY).jpg"},
      {"12-photo.jpg", "", abs + "/out/x.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " " + c.target);
    const std::string planned = ComposedTargetName(c.source, c.options, c.target);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    std::string composed = c.target;
    ComposeTargetFileName(c.source, c.options, composed);
    EXPECT_EQ(planned, composed);
    // The engine creates the target's folders as it writes.
    for (const char* made : {"sub", "out"}) fs::remove_all(dir.file(made));
  }
}

// A target whose file name is the source's own names that file, in place
// or in another folder: its "$(" is part of the name, never a pattern that
// would send the write to another file.
TEST(ComposedTargetName, TheSourcesOwnNameIsNoPattern) {
  const struct {
    std::string source, target, expected;
  } cases[] = {
      {"/p/x$(y)%.jpg", "/p/x$(y)%.jpg", "/p/x$(y)%.jpg"},
      {"/p/x$(y)%.jpg", "/out/x$(y)%.jpg", "/out/x$(y)%.jpg"},
      {"/p/b$(ORIGINAL_IMG_FILEEXT).jpg", "/p/b$(ORIGINAL_IMG_FILEEXT).jpg", "/p/b$(ORIGINAL_IMG_FILEEXT).jpg"},
      // Another name is the caller's pattern, as before.
      {"/p/x$(y)%.jpg", "/p/c-$(y).jpg", "/p/c-.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " " + c.target);
    EXPECT_EQ(ComposedTargetName(c.source, "", c.target), c.expected);
  }
}

// Two writes clash when they reach one file by any spelling or link, when
// one reaches a source of the run, or when two sources are one file; a file
// written onto itself does not.
TEST(FindTargetClash, ComparesTheFilesTheNamesReach) {
  pvl::test::TempDir dir;
  InFolder here(dir.str());
  const std::string abs = dir.str();
  for (const char* f : {"a.jpg", "b.jpg", "sub/c.jpg"}) {
    fs::create_directories(fs::path(dir.file(f)).parent_path());
    dir.write(f, f);
  }
  fs::create_symlink("b.jpg", dir.file("link-b.jpg"));
  fs::create_hard_link(dir.file("b.jpg"), dir.file("hard-b.jpg"));
  fs::create_symlink("sub", dir.file("folder-link"));
  fs::create_symlink("new.jpg", dir.file("to-new.jpg"));
  fs::create_symlink("to-new.jpg", dir.file("to-to-new.jpg"));

  const struct {
    const char* what;
    std::vector<PlannedWrite> writes;
    std::string clash;  // part of the reason; empty: no clash
  } cases[] = {
      {"apart", {{"a.jpg", "x.jpg"}, {"b.jpg", "y.jpg"}}, ""},
      {"each onto itself", {{"a.jpg", "a.jpg"}, {"b.jpg", abs + "/b.jpg"}}, ""},
      {"a file through a hard link of itself", {{"b.jpg", "hard-b.jpg"}, {"a.jpg", "x.jpg"}}, ""},
      // One file named twice as a source would be written twice, even onto
      // itself.
      {"one name twice", {{"a.jpg", "a.jpg"}, {"a.jpg", "a.jpg"}}, "'a.jpg' and 'a.jpg' are one file"},
      {"one file spelt otherwise", {{"a.jpg", "x.jpg"}, {"./a.jpg", "y.jpg"}}, "'a.jpg' and './a.jpg' are one file"},
      {"one file by its full path", {{"a.jpg", "x.jpg"}, {abs + "/a.jpg", "./x.jpg"}}, "are one file"},
      {"a file and a link to it", {{"link-b.jpg", "link-b.jpg"}, {"b.jpg", "b.jpg"}}, "are one file"},
      {"two hard links of one file", {{"b.jpg", "x.jpg"}, {"hard-b.jpg", "y.jpg"}}, "are one file"},
      {"one new name", {{"a.jpg", "x.jpg"}, {"b.jpg", "x.jpg"}}, "'a.jpg' and 'b.jpg' would both be written to"},
      {"one new name, spelt otherwise", {{"a.jpg", "x.jpg"}, {"b.jpg", abs + "/sub/../x.jpg"}}, "both"},
      {"a new name in a folder not there yet", {{"a.jpg", "n/x.jpg"}, {"b.jpg", "./n//x.jpg"}}, "both"},
      {"a new name through a folder link", {{"a.jpg", "sub/x.jpg"}, {"b.jpg", "folder-link/x.jpg"}}, "both"},
      {"a new name through links to it", {{"a.jpg", "new.jpg"}, {"b.jpg", "to-to-new.jpg"}}, "both"},
      {"an existing file", {{"a.jpg", "sub/c.jpg"}, {"b.jpg", "folder-link/c.jpg"}}, "both"},
      {"onto another source", {{"a.jpg", "b.jpg"}, {"b.jpg", "b.jpg"}}, "which is 'b.jpg', another file"},
      {"onto another source through a link", {{"a.jpg", "link-b.jpg"}, {"b.jpg", "y.jpg"}}, "another file"},
      {"onto another source through a hard link", {{"a.jpg", "hard-b.jpg"}, {"b.jpg", "y.jpg"}}, "another file"},
      {"onto a source later in the run", {{"b.jpg", "y.jpg"}, {"a.jpg", "./b.jpg"}}, "another file"},
  };
  for (const auto& c : cases) {
    const std::string reason = FindTargetClash(c.writes);
    if (c.clash.empty()) {
      EXPECT_EQ(reason, "") << c.what;
    } else {
      EXPECT_NE(reason.find(c.clash), std::string::npos) << c.what << ": " << reason;
      EXPECT_NE(reason.find("Nothing was done."), std::string::npos) << c.what;
    }
  }
}

}  // namespace
