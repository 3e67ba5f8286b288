/*
 * Tests resources embedded in the test binary: each is found by type name and number, its bytes
 * match the source file exactly, CRLF included, and a NUL follows the last byte.
 */
#include "platform/win/resource.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pvl::win {
namespace {

TEST(Resource, EmbeddedBytesAreExactAndFoundByTypeAndNumber) {
  auto html = FindResource("html", 101);
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, test::ReadFileBytes(PVL_SOURCE_DIR "/tests/platform/win/data/crlf_template.html"));
  EXPECT_NE(html->find("\r\n"), std::string_view::npos);
  EXPECT_EQ(html->data()[html->size()], '\0');
  EXPECT_FALSE(FindResource("HTML", 102));
  EXPECT_FALSE(FindResource("DATA", 101));
}

// A resource from a static library that no code references is still linked and listed under its
// type.
TEST(Resource, ResourceOfAnUnreferencedStaticLibraryIsLinked) {
  EXPECT_EQ(FindResource(kResourceTypeData, 7), "x");
  EXPECT_EQ(ResourceNumbers("DATA"), std::vector<uint32_t>{7});
}

}  // namespace
}  // namespace pvl::win
