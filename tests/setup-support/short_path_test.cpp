/*
 * Tests that ShortPathOf returns a path unchanged, existing or not, and that ShortenPathInPlace
 * keeps a fitting path, cuts a longer one to the given size, and ignores zero size or null.
 */
#include "setup-support/short_path.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ShortPath, IsThePathItselfCutToTheBuffer) {
  EXPECT_EQ(ShortPathOf("/opt/Long Folder Name/file.txt"), "/opt/Long Folder Name/file.txt");
  EXPECT_EQ(ShortPathOf("/does/not/exist"), "/does/not/exist");

  char path[16];
  // The '#' fill lets the check on path[15] show that no byte past the given size is written.
  std::memset(path, '#', sizeof path);
  std::strcpy(path, "/opt/app/bin");
  ShortenPathInPlace(path, sizeof path);
  EXPECT_STREQ(path, "/opt/app/bin");
  ShortenPathInPlace(path, 5);  // at most size - 1 characters and a NUL
  EXPECT_STREQ(path, "/opt");
  EXPECT_EQ(path[15], '#');
  ShortenPathInPlace(path, 0);
  ShortenPathInPlace(nullptr, 8);
  EXPECT_STREQ(path, "/opt");
}

}  // namespace
