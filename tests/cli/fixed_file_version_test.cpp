/*
 * Checks CFixedFileVersion: reading four version numbers from a fixture binary, the zero result of
 * a file without a version record, and ordering by major, minor, release and build. Make builds a
 * version from an empty path and then fills all four numbers with Set, so the ordering cases need
 * no file.
 */
#include "cli/fixed_file_version.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

CFixedFileVersion Make(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  // An empty path reads no record; Set then supplies all four numbers.
  CFixedFileVersion v("");
  v.Set(a, b, c, d);
  return v;
}

TEST(CFixedFileVersion, ReadsTheNumbersNotTheText) {
  CFixedFileVersion v(PVL_BIN_DIR "/cli_version_fixture");
  ASSERT_TRUE(v.IsValid());
  EXPECT_EQ(v.GetMajor(), 1);
  EXPECT_EQ(v.GetMinor(), 9);
  EXPECT_EQ(v.GetRelease(), 0);
  EXPECT_EQ(v.GetBuild(), 499);
  std::string text;
  EXPECT_TRUE(v.ToString(text));
  EXPECT_EQ(text, "1.9.0.499");
  // The pattern takes the numbers in order, major first; two fields give "1-9".
  EXPECT_TRUE(v.Format("%d-%d", text));
  EXPECT_EQ(text, "1-9");
}

TEST(CFixedFileVersion, FileWithoutRecordGivesZeroAndNoText) {
  pvl::test::TempDir dir;
  for (std::string path : {dir.write("plain.bin", "not an ELF file"), dir.file("missing")}) {
    CFixedFileVersion v(path.c_str());
    EXPECT_FALSE(v.IsValid());
    // Each number is 0 when nothing was read, so their sum is 0.
    EXPECT_EQ(v.GetMajor() + v.GetMinor() + v.GetRelease() + v.GetBuild(), 0);
    std::string out = "untouched";
    EXPECT_FALSE(v.ToString(out));
    EXPECT_EQ(out, "untouched");
  }
  CFixedFileVersion none(nullptr);
  EXPECT_FALSE(none.IsValid());
  // A failed read keeps what an earlier read found.
  CFixedFileVersion v(PVL_BIN_DIR "/cli_version_fixture");
  // A failed Read returns false and leaves build 499 from the constructor's successful read.
  EXPECT_FALSE(v.Read(dir.file("missing").c_str()));
  EXPECT_EQ(v.GetBuild(), 499);
}

TEST(CFixedFileVersion, OrdersByMajorMinorReleaseBuild) {
  // The first field that differs decides: minor 10 beats minor 9 whatever the release, and major 2
  // beats any 1.x.
  EXPECT_TRUE(Make(1, 10, 0, 0).IsGreater(Make(1, 9, 9999, 0)));
  EXPECT_TRUE(Make(2, 0, 0, 0).IsGreater(Make(1, 65535, 65535, 65535)));
  EXPECT_TRUE(Make(1, 9, 0, 499).IsLess(Make(1, 9, 0, 500)));
  EXPECT_FALSE(Make(1, 2, 3, 4).IsLess(Make(1, 2, 3, 4)));
  EXPECT_FALSE(Make(1, 2, 3, 4).IsGreater(Make(1, 2, 3, 4)));
  EXPECT_TRUE(Make(1, 2, 3, 4) == Make(1, 2, 3, 4));
}

}  // namespace
