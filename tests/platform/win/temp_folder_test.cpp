/*
 * Checks that TempFolder returns TMPDIR without its trailing slash. When TMPDIR names no folder,
 * it falls back to a private folder owned by the effective user with mode 0700.
 */
#include "platform/win/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pvl::win {
namespace {

// Restores TMPDIR when a test changed it.
class TmpdirGuard {
 public:
  TmpdirGuard() {
    if (const char* v = getenv("TMPDIR")) saved_ = v;
  }
  // An empty saved value cannot be told from an unset one, so both restore as unset.
  ~TmpdirGuard() {
    if (saved_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", saved_.c_str(), 1);
  }

 private:
  std::string saved_;
};

TEST(TempFolder, UsesTmpdirWithoutTrailingSlash) {
  test::TempDir dir;
  TmpdirGuard guard;
  setenv("TMPDIR", (dir.str() + "/").c_str(), 1);
  EXPECT_EQ(TempFolder(), dir.str());
}

TEST(TempFolder, FallsBackToPrivateFolderWhenTmpdirIsNoFolder) {
  TmpdirGuard guard;
  setenv("TMPDIR", "/nonexistent-pvl-folder", 1);
  auto folder = TempFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, PrivateTempFolderPath());
  struct stat st;
  // lstat does not follow links, so a symbolic link at that path fails the S_ISDIR check.
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
}

}  // namespace
}  // namespace pvl::win
