// Small files of the kinds other programs write, made byte by byte here,
// read by our loaders and compared with gdk-pixbuf's reading of the same
// file where it has a loader for the format.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_object.h"
#include "tests/image/image_test_images.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ColourAt;
using pvl::test::Rgba;
using pvl::test::TempDir;

std::string Le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

// ---- PCX ----------------------------------------------------------------

// An uncompressed-looking PCX (every byte below 0xC0 stands for itself) of
// 8-bit planes; `rows` holds, per row, the planes one after another.
std::string Pcx(uint32_t width, uint32_t height, uint8_t planes, const std::vector<uint8_t>& rows) {
  std::string h(128, '\0');
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  h.replace(8, 2, Le16(width - 1));
  h.replace(10, 2, Le16(height - 1));
  h[65] = char(planes);
  h.replace(66, 2, Le16(width));
  return h + std::string(rows.begin(), rows.end());
}

// True-colour PCX files asked for as 8-bit keep their colours: they have no
// palette of their own, the reduction to 256 colours is used.
TEST(ForeignFiles, TrueColourPcxReadAsEightBit) {
  TempDir dir;
  const Rgba want[2] = {{10, 20, 30, 255}, {100, 110, 120, 255}};
  std::string rgb = Pcx(2, 1, 3, {10, 100, 20, 110, 30, 120});
  std::string rgba = Pcx(2, 1, 4, {10, 100, 20, 110, 30, 120, 255, 255});
  for (const std::string& bytes : {rgb, rgba}) {
    CImageObject image;
    ASSERT_EQ(image.Load(dir.write("t.pcx", bytes), CImageObject::kPcx8), 0);
    EXPECT_EQ(image.GetBitsPerPixel(), 8u);
    EXPECT_EQ(image.GetPaletteSize(), 256u);
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(ColourAt(image, x, 0), want[x]) << x;
    CImageObject full;
    ASSERT_EQ(full.Load(dir.file("t.pcx")), 0);
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(ColourAt(full, x, 0), want[x]) << x;
  }
}

}  // namespace
