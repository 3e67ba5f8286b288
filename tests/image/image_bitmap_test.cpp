/*
 * Tests conversion of image objects to and from the platform's bitmap forms: packed DIB bytes,
 * Bitmap objects, drawing onto and grabbing from a device context, and a logical palette. Each
 * test builds small 24-bit, indexed, 1-bit or 32-bit images with the test helpers, converts them,
 * and checks sizes, header fields or pixels with ColourAt and MaxDifference. Empty images, a null
 * bitmap and an empty grab rectangle are each expected to return 5.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_object.h"
#include "platform/imaging/gdi.h"
#include "tests/image/image_test_images.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::imaging::Bitmap;
using pvl::imaging::DeviceContext;
using pvl::test::ColourAt;
using pvl::test::MaxDifference;

// Reads a little-endian 32-bit value; the top byte is widened to uint32_t first because a byte
// promoted to int and shifted left by 24 overflows int once its value reaches 128.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(ImageBitmap, PackedDibLayoutAndReadBack) {
  pvl::test::TempDir dir;
  CImageObject rgb, indexed, onebit, rgba;
  pvl::test::MakeRgb(rgb, 3, 2);
  pvl::test::MakeIndexed(indexed, 5, 3, 7);
  pvl::test::MakeOneBit(onebit, 9, 4);
  pvl::test::MakeRgba(rgba, 4, 2);
  std::vector<uint8_t> dib;
  ASSERT_EQ(rgb.CopyToDIB(dib), 0);
  // No palette follows the 40-byte info header for 24-bit pixels, so the header is followed
  // directly by the two padded rows.
  ASSERT_EQ(dib.size(), 40u + 12u * 2u);  // rows of 9 bytes padded to 12
  // Offsets 4 and 8 of the info header hold the width and height.
  EXPECT_EQ(Le32At(dib, 4), 3u);
  EXPECT_EQ(Le32At(dib, 8), 2u);
  // Bottom-up, blue first: the first stored pixel is the bottom-left one.
  EXPECT_EQ(dib[40], ColourAt(rgb, 0, 1).b);
  // Offset 40 is the first pixel byte; in blue, green, red order the red byte is two further on.
  EXPECT_EQ(dib[42], ColourAt(rgb, 0, 1).r);

  // Each DIB, given a file header, is a BMP file our reader takes back.
  for (CImageObject* image : {&rgb, &indexed, &onebit, &rgba}) {
    ASSERT_EQ(image->CopyToDIB(dib), 0);
    uint32_t bits = image->GetBitsPerPixel();
    // Pixel data starts after the 14-byte file header, the 40-byte info header and a palette of 4
    // bytes per entry with 2^bits entries: 8 bits gives 14 + 40 + 1024 = 1078, 1 bit gives 14 + 40
    // + 8 = 62.
    uint32_t offset = 14 + 40 + (bits <= 8 ? (4u << bits) : 0);
    std::string file = "BM";
    // The file header after "BM" is three little-endian words written a byte at a time: total file
    // size, a reserved zero and the pixel offset, 14 bytes in all.
    for (uint32_t v : {uint32_t(14 + dib.size()), 0u, offset})
      for (int i = 0; i < 4; ++i) file += char(v >> (8 * i));
    file.append(dib.begin(), dib.end());
    CImageObject back;
    ASSERT_EQ(back.Load(dir.write("dib.bmp", file)), 0) << bits;
    EXPECT_EQ(MaxDifference(*image, back), 0) << bits;
  }
  CImageObject empty;
  // An image with no pixels returns 5.
  EXPECT_EQ(empty.CopyToDIB(dib), 5);
}

TEST(ImageBitmap, BitmapsRoundTripAtEveryDepth) {
  CImageObject rgb, indexed, onebit, rgba;
  pvl::test::MakeRgb(rgb, 13, 7);
  pvl::test::MakeIndexed(indexed, 13, 7, 50);
  pvl::test::MakeOneBit(onebit, 13, 7);
  pvl::test::MakeRgba(rgba, 13, 7);
  for (CImageObject* image : {&rgb, &indexed, &onebit, &rgba}) {
    Bitmap bitmap;
    ASSERT_EQ(image->ToBitmap(bitmap), 0);
    ASSERT_TRUE(bitmap.Valid());
    CImageObject back;
    ASSERT_EQ(back.LoadFromHBITMAP(&bitmap), 0);
    // Every depth comes back as 24 bits, so a difference of 0 means the indexed and 1-bit colours
    // were expanded without change.
    EXPECT_EQ(back.GetBitsPerPixel(), 24u);
    EXPECT_EQ(MaxDifference(*image, back), 0) << image->GetBitsPerPixel();
  }
  CImageObject image;
  // A null bitmap is refused with 5, as is turning a default Bitmap back into pixels.
  EXPECT_EQ(image.LoadFromHBITMAP(nullptr), 5);
  Bitmap none;
  EXPECT_EQ(image.ToBitmap(none), 5);
}

TEST(ImageBitmap, DrawGrabAndStretchOnADeviceContext) {
  CImageObject image;
  pvl::test::MakeRgb(image, 10, 6);
  DeviceContext dc = DeviceContext::Create(20, 20);
  // Placed at x 15 and y -2 on a 20 x 20 surface, columns 15 to 24 and rows -2 to 3 are covered,
  // so five columns fall off the right and two rows off the top.
  ASSERT_EQ(image.DrawOnDC(dc, 15, -2, 0), 0);  // clipped on two sides
  CImageObject grabbed;
  // The grab rectangle is right-exclusive (25 - 15 gives width 10); its row 0 shows image row 2
  // because the image was drawn two rows up.
  ASSERT_EQ(grabbed.GrabFromDC(dc, {15, 0, 25, 4}), 0);
  EXPECT_EQ(grabbed.GetWidth(), 10u);
  EXPECT_EQ(ColourAt(grabbed, 0, 0), ColourAt(image, 0, 2));
  EXPECT_EQ(ColourAt(grabbed, 4, 3), ColourAt(image, 4, 5));
  // Grabbed column 5 is surface column 20, one past the surface's right edge.
  EXPECT_EQ(ColourAt(grabbed, 5, 0), (pvl::test::Rgba{0, 0, 0, 255}));  // outside the surface

  // The 10 x 6 image is stretched to 20 x 12, twice each way, so grabbed pixel (19, 11) comes from
  // image (9, 5) and (2, 2) from (1, 1).
  ASSERT_EQ(image.StretchDrawOnDC(dc, {0, 0, 20, 12}), 0);
  EXPECT_EQ(grabbed.GrabFromDC(dc, {0, 0, 20, 12}), 0);
  EXPECT_EQ(ColourAt(grabbed, 19, 11), ColourAt(image, 9, 5));
  EXPECT_EQ(ColourAt(grabbed, 2, 2), ColourAt(image, 1, 1));
  // A rectangle of zero width is refused with 5.
  EXPECT_EQ(grabbed.GrabFromDC(dc, {5, 5, 5, 9}), 5);
}

TEST(ImageBitmap, LogicalPalette) {
  CImageObject indexed;
  pvl::test::MakeIndexed(indexed, 4, 4, 16);
  pvl::imaging::GdiPalette palette;
  ASSERT_EQ(indexed.CreateGDIPalette(palette), 0);
  EXPECT_EQ(palette.version, 0x300);
  // The palette always holds 256 entries, though the image uses 16 colours.
  ASSERT_EQ(palette.entries.size(), 256u);
  EXPECT_EQ(palette.entries[5].red, indexed.GetPalette()[5].red);
  EXPECT_EQ(palette.entries[5].blue, indexed.GetPalette()[5].blue);
  EXPECT_EQ(palette.entries[5].flags, 0);
  CImageObject rgb;
  pvl::test::MakeRgb(rgb, 16, 16);
  // A 24-bit image still gets a palette and returns 0; only an empty image is refused.
  EXPECT_EQ(rgb.CreateGDIPalette(palette), 0);
  CImageObject empty;
  EXPECT_EQ(empty.CreateGDIPalette(palette), 5);
}

}  // namespace
