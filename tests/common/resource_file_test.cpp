/*
 * Tests CResourceFile, which writes a resource's bytes to a target file and removes that file
 * again on DeleteFile, on a new Extract, or on destruction unless deletion was turned off.
 */
#include "common/resource_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/win/path.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ReadFileBytes;
using pvl::test::TempDir;

TEST(ResourceFileTest, ExtractOverwritesAndDestructionDeletes) {
  TempDir dir;
  std::string target = dir.write("out.txt", "old content that is longer");
  {
    // The type matches regardless of case, as DATA below finds the same resource; the shorter
    // resource bytes fully replace the longer old content.
    CResourceFile file(42, "data");
    ASSERT_EQ(file.Extract(target), 0);
    EXPECT_EQ(ReadFileBytes(target), "resource\r\nbytes\r\n");
    EXPECT_EQ(file.GetTargetName(), target);
  }
  EXPECT_FALSE(pvl::win::PathExists(target));

  // Cleared delete-on-destruction keeps the file.
  {
    CResourceFile file;
    ASSERT_EQ(file.SetResource(42, "DATA", nullptr, false), 0);
    ASSERT_EQ(file.Extract(target), 0);
  }
  EXPECT_TRUE(pvl::win::PathExists(target));
}

TEST(ResourceFileTest, MissingResourceNeverDeletesAFileItDidNotWrite) {
  TempDir dir;
  std::string precious = dir.write("precious.txt", "keep me");
  {
    CResourceFile file(99, "DATA");
    // A failed extract leaves no target name, so DeleteFile and the destructor have nothing to
    // remove and the existing file survives.
    EXPECT_EQ(file.Extract(precious), ENOENT);
    EXPECT_EQ(file.GetTargetName(), "");
    EXPECT_EQ(file.DeleteFile(), 0);
  }
  EXPECT_EQ(ReadFileBytes(precious), "keep me");

  // Extracting again first removes the earlier file; a file already gone
  // counts as removed.
  CResourceFile file(42, "DATA");
  ASSERT_EQ(file.Extract(dir.file("a.txt")), 0);
  ASSERT_EQ(file.Extract(dir.file("b.txt")), 0);
  EXPECT_FALSE(pvl::win::PathExists(dir.file("a.txt")));
  std::remove(dir.file("b.txt").c_str());
  EXPECT_EQ(file.DeleteFile(), 0);
  EXPECT_NE(file.Extract(dir.file("no/such/dir/c.txt")), 0);
  EXPECT_EQ(file.GetTargetName(), "");
}

}  // namespace
