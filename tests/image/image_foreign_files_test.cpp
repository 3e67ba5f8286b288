// Small files of the kinds other programs write, made byte by byte here,
// read by our loaders and compared with gdk-pixbuf's reading of the same
// file where it has a loader for the format.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// Largest difference between the image and gdk-pixbuf's reading of the file
// (colours only where opaque); -1 when it cannot read it or the size differs.
int PixbufDifference(const std::string& path, const CImageObject& image) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (error) g_error_free(error);
  if (!pixbuf) return -1;
  int worst = -1;
  if (uint32_t(gdk_pixbuf_get_width(pixbuf)) == image.GetWidth() &&
      uint32_t(gdk_pixbuf_get_height(pixbuf)) == image.GetHeight()) {
    worst = 0;
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
      for (uint32_t x = 0; x < image.GetWidth(); ++x) {
        const guchar* p = pixels + size_t(y) * stride + size_t(x) * channels;
        Rgba c = ColourAt(image, x, y);
        int a = channels == 4 ? p[3] : 255;
        worst = std::max(worst, std::abs(a - c.a));
        if (a != 255) continue;
        worst = std::max({worst, std::abs(p[0] - c.r), std::abs(p[1] - c.g), std::abs(p[2] - c.b)});
      }
  }
  g_object_unref(pixbuf);
  return worst;
}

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

// ---- TGA ----------------------------------------------------------------

// Grey and alpha of the pixel (x, y) of the 4 x 3 test picture, counted in
// file order; the first two pixels of a row are alike so that RLE has a run.
uint8_t GreyAt(int x, int y) { return uint8_t(40 * std::max(x, 1) + 70 * y); }
uint8_t AlphaAt(int x, int y) { return uint8_t(x == 3 ? 0 : 255 - 60 * y); }

// A grey-and-alpha TGA (type 3 or 11, 16 bits, 8 alpha bits).
std::string GreyAlphaTga(bool rle, bool topDown) {
  std::string h(18, '\0');
  h[2] = char(rle ? 11 : 3);
  h.replace(12, 2, Le16(4));
  h.replace(14, 2, Le16(3));
  h[16] = 16;
  h[17] = char(8 | (topDown ? 0x20 : 0));
  std::string data;
  auto pixel = [](int x, int y) { return std::string{char(GreyAt(x, y)), char(AlphaAt(x, y))}; };
  for (int y = 0; y < 3; ++y) {
    if (rle)  // a run of two, then two raw pixels
      data += char(0x81) + pixel(0, y) + char(0x01) + pixel(2, y) + pixel(3, y);
    else
      for (int x = 0; x < 4; ++x) data += pixel(x, y);
  }
  return h + data;
}

TEST(ForeignFiles, GreyAndAlphaTga) {
  TempDir dir;
  for (bool rle : {false, true})
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << "rle " << rle << " top-down " << topDown);
      std::string path = dir.write("g.tga", GreyAlphaTga(rle, topDown));
      CImageObject rgba, rgb;
      ASSERT_EQ(rgba.Load(path, CImageObject::kTga32), 0);
      EXPECT_EQ(PixbufDifference(path, rgba), 0);
      ASSERT_EQ(rgb.Load(path), 0);
      ASSERT_EQ(rgb.GetBitsPerPixel(), 24u);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          uint32_t row = topDown ? y : 2 - y;
          uint8_t g = GreyAt(x, y);
          EXPECT_EQ(ColourAt(rgba, x, row), (Rgba{g, g, g, AlphaAt(x, y)})) << x << "," << y;
          EXPECT_EQ(ColourAt(rgb, x, row), (Rgba{g, g, g, 255})) << x << "," << y;
        }
    }
}

}  // namespace
