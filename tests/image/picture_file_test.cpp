#include "image/picture_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// A 3 x 2 24-bit BMP made by hand.
std::string TinyBmp() {
  std::string b = "BM";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](uint16_t v) { b += static_cast<char>(v); b += static_cast<char>(v >> 8); };
  const uint32_t rowBytes = 12;  // 9 bytes padded to 4
  u32(54 + rowBytes * 2); u32(0); u32(54);
  u32(40); u32(3); u32(2); u16(1); u16(24); u32(0); u32(rowBytes * 2); u32(2835); u32(2835); u32(0); u32(0);
  b += std::string(rowBytes * 2, '\x7f');
  return b;
}

TEST(PictureFile, PictureSizeOrMinusOne) {
  pvl::test::TempDir dir;
  EXPECT_EQ(LoadPictureFile(dir.write("a.bmp", TinyBmp())), (std::pair<int32_t, int32_t>{3, 2}));
  EXPECT_EQ(LoadPictureFile(dir.write("b.bmp", "not a picture")), (std::pair<int32_t, int32_t>{-1, -1}));
  EXPECT_EQ(LoadPictureFile(dir.file("missing.bmp")), (std::pair<int32_t, int32_t>{-1, -1}));
}

}  // namespace
