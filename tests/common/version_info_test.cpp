#include "common/version_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

const std::string kBin = PVL_BIN_DIR;

TEST(VersionInfoTest, NumbersAndTextsFromTheVersionRecord) {
  CVersionInfo info(kBin + "/libcommon_version_module.so");
  EXPECT_TRUE(info.IsFound());
  EXPECT_EQ(info.GetMajorVersion(), 1u);
  EXPECT_EQ(info.GetMinorVersion(), 9u);
  EXPECT_EQ(info.GetBuildNumber(), 1284u);
  EXPECT_EQ(info.GetVersionText(), "1, 9, 0, 1284");
  EXPECT_EQ(info.GetDottedVersionText(), "1.9.0.1284");
  EXPECT_EQ(info.GetPath(), kBin + "/libcommon_version_module.so");
}

TEST(VersionInfoTest, ExportedVersionFunctionComesFirst) {
  CVersionInfo info(kBin + "/libcommon_dll_get_version.so");
  EXPECT_TRUE(info.IsFound());
  EXPECT_EQ(info.GetMajorVersion(), 3u);
  EXPECT_EQ(info.GetMinorVersion(), 4u);
  EXPECT_EQ(info.GetBuildNumber(), 5u);
}

TEST(VersionInfoTest, ThreeNumbersOrNoRecordFindNothing) {
  for (std::string name : {kBin + "/libcommon_version_three.so", std::string("/nonexistent/x.so")}) {
    CVersionInfo info(name);
    EXPECT_FALSE(info.IsFound()) << name;
    EXPECT_EQ(info.GetMajorVersion(), 0u);
    EXPECT_EQ(info.GetBuildNumber(), 0u);
  }
}

TEST(VersionInfoTest, BareNamesAreLookedUpInTheSystemFolder) {
  pvl::test::TempDir dir;
  std::filesystem::copy_file(kBin + "/libcommon_version_module.so", dir.file("libsys.so"));
  ::setenv("PICTAVEL_SYSTEM_DIR", dir.str().c_str(), 1);
  CVersionInfo info("libsys.so");
  ::unsetenv("PICTAVEL_SYSTEM_DIR");
  EXPECT_TRUE(info.IsFound());
  EXPECT_EQ(info.GetBuildNumber(), 1284u);
  EXPECT_EQ(info.GetPath(), dir.file("libsys.so"));
  EXPECT_EQ(info.GetFileName(), "libsys.so");

  std::string name = "x.so";
  EXPECT_FALSE(info.PrependDirectory(name, 4));
  EXPECT_TRUE(info.PrependDirectory(name, 0));
  EXPECT_EQ(name, "x.so");
}

TEST(VersionInfoTest, ParsingVersionTexts) {
  uint32_t a = 0, b = 0, c = 0;
  EXPECT_TRUE(CVersionInfo::ParseCommaVersion("1, 9, 0, 1284", a, b, c));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 9u);
  EXPECT_EQ(c, 1284u);
  EXPECT_TRUE(CVersionInfo::ParseDottedVersion("2.10.3.7", a, b, c));
  EXPECT_EQ(c, 7u);
  EXPECT_FALSE(CVersionInfo::ParseDottedVersion("1.9.0", a, b, c));
  EXPECT_FALSE(CVersionInfo::ParseDottedVersion("1, 9, 0, 1284", a, b, c));
}

}  // namespace
