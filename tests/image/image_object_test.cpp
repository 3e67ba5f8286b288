/*
 * Checks the basic lifecycle of CImageObject: its defaults, buffer and palette sizing in Allocate,
 * Free, moving pixels with TakeOver, deep copying with CopyFrom, adopting a caller's buffer with
 * AttachBuffer, aspect-keeping sizes from FitWithin and palette lookup with
 * FindOrAddPaletteColour. A failed CopyFrom or TakeOver leaves the receiving image invalid.
 * Palette colours are packed with red in the low byte.
 */
#include "image/image_object.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Size = CImageObject::Size;

TEST(ImageObject, NewImageHasDefaults) {
  CImageObject image;
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetFormat(), 28);
  EXPECT_EQ(image.GetXResolution(), 300.0);
  EXPECT_EQ(image.GetYResolution(), 300.0);
  EXPECT_EQ(image.GetResolutionUnit(), 1);
  EXPECT_EQ(image.GetTransparentIndex(), -1);
  EXPECT_EQ(image.GetTIFFCompression(), 1);
  EXPECT_EQ(image.GetOneBitThreshold(), 128);
  EXPECT_EQ(image.GetJPEGQuality(), 75);
  EXPECT_EQ(image.GetPixels(), nullptr);
}

TEST(ImageObject, AllocateSizesBufferAndPalette) {
  // Rows are rounded up to whole bytes: 10 pixels need 2 bytes at 1 bit and 10, 30 and 40 bytes at
  // 8, 24 and 32 bits, so three rows triple that. Only 1 and 8 bits get a palette, of 2 and 256
  // entries.
  struct Case { uint32_t w, h, bpp; size_t row, size; uint32_t palette; } cases[] = {
      {10, 3, 1, 2, 6, 2}, {10, 3, 8, 10, 30, 256}, {10, 3, 24, 30, 90, 0}, {10, 3, 32, 40, 120, 0}};
  for (const auto& c : cases) {
    CImageObject image;
    ASSERT_EQ(image.Allocate(c.w, c.h, c.bpp), 0);
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetBytesPerRow(), c.row) << c.bpp;
    EXPECT_EQ(image.GetBufferSize(), c.size) << c.bpp;
    EXPECT_EQ(image.GetPaletteSize(), c.palette) << c.bpp;
  }
}

TEST(ImageObject, AllocateRejectsBadDepthAndHugeSizes) {
  CImageObject image;
  // A depth of 16 or a zero width gives 5, while 100000 x 100000 at 4 bytes a pixel gives 1 and
  // leaves no valid image.
  EXPECT_EQ(image.Allocate(10, 10, 16), 5);
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.Allocate(0, 10, 24), 5);
  EXPECT_EQ(image.Allocate(100000, 100000, 32), 1);
  EXPECT_FALSE(image.IsValid());
}

TEST(ImageObject, FreeKeepsFileFactsAndResetsCompression) {
  CImageObject source;
  ASSERT_EQ(source.Allocate(4, 4, 24), 0);
  CImageObject image;
  ASSERT_EQ(image.CopyFrom(source), 0);
  // After Free, width and depth read 0, and TIFF compression and the transparent index return to
  // their defaults of 1 and -1.
  image.Free();
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetWidth(), 0u);
  EXPECT_EQ(image.GetBitsPerPixel(), 0u);
  EXPECT_EQ(image.GetTIFFCompression(), 1);
  EXPECT_EQ(image.GetTransparentIndex(), -1);
}

TEST(ImageObject, TakeOverMovesPixelsAndEmptiesSource) {
  CImageObject source;
  ASSERT_EQ(source.Allocate(5, 2, 8), 0);
  std::memset(source.GetPixels(), 7, source.GetBufferSize());
  source.SetPaletteEntry(7, 0x00112233);
  const uint8_t* pixels = source.GetPixels();

  CImageObject target;
  ASSERT_EQ(target.TakeOver(source), 0);
  EXPECT_TRUE(target.IsValid());
  // The same pointer shows that the buffer is moved, not copied.
  EXPECT_EQ(target.GetPixels(), pixels);
  // Entry 7 was set from 0x00112233: red comes from the low byte and blue from the third.
  EXPECT_EQ(target.GetPalette()[7].red, 0x33);
  EXPECT_EQ(target.GetPalette()[7].blue, 0x11);
  EXPECT_FALSE(source.IsValid());
  EXPECT_EQ(source.GetWidth(), 5u);  // keeps its old size
  EXPECT_EQ(source.GetHeight(), 2u);

  // Taking over an empty image fails and empties the target.
  EXPECT_EQ(target.TakeOver(source), 5);
  EXPECT_FALSE(target.IsValid());
}

TEST(ImageObject, CopyFromIsDeep) {
  CImageObject source;
  ASSERT_EQ(source.Allocate(3, 3, 24), 0);
  std::memset(source.GetPixels(), 9, source.GetBufferSize());
  CImageObject copy;
  ASSERT_EQ(copy.CopyFrom(source), 0);
  // A distinct buffer with equal bytes shows a deep copy.
  EXPECT_NE(copy.GetPixels(), source.GetPixels());
  EXPECT_EQ(std::memcmp(copy.GetPixels(), source.GetPixels(), source.GetBufferSize()), 0);
  CImageObject empty;
  EXPECT_EQ(copy.CopyFrom(empty), 5);
  EXPECT_FALSE(copy.IsValid());
}

TEST(ImageObject, AttachBufferAdoptsAndCopiesPalette) {
  CImageObject image;
  // A null buffer is refused with 5.
  EXPECT_EQ(image.AttachBuffer(nullptr, 1, 1, 8, 0, nullptr), 5);
  CImageObject::PaletteEntry palette[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  auto buffer = std::make_unique<uint8_t[]>(4);
  // The 4-byte buffer exactly fits 2 x 2 at 8 bits, and the two given entries become the whole
  // palette.
  ASSERT_EQ(image.AttachBuffer(std::move(buffer), 2, 2, 8, 2, palette), 0);
  EXPECT_TRUE(image.IsValid());
  EXPECT_EQ(image.GetPaletteSize(), 2u);
  EXPECT_EQ(image.GetPalette()[1], palette[1]);
}

TEST(ImageObject, FitWithinKeepsAspect) {
  // The result is the largest size inside the box with the source's aspect ratio, scaling up as
  // well as down. For example, 400 x 200 into 100 x 100 scales by 0.25 to 100 x 50, and 10 x 20
  // into 30 x 60 scales by 3.
  struct Case { uint32_t w, h; int32_t bw, bh; Size expected; } cases[] = {
      {400, 200, 100, 100, {100, 50}},
      {200, 400, 100, 100, {50, 100}},
      {1000, 1, 100, 100, {100, 1}},
      {50, 50, 100, 100, {100, 100}},
      {10, 20, 30, 60, {30, 60}},
  };
  for (const auto& c : cases) {
    CImageObject image;
    ASSERT_EQ(image.Allocate(c.w, c.h, 8), 0);
    EXPECT_EQ(image.FitWithin(c.bw, c.bh), c.expected) << c.w << "x" << c.h;
  }
  CImageObject empty;
  // An empty image gives an empty Size.
  EXPECT_EQ(empty.FitWithin(100, 100), Size{});
}

TEST(ImageObject, FindOrAddPaletteColour) {
  CImageObject image;
  ASSERT_EQ(image.Allocate(2, 2, 24), 0);
  EXPECT_EQ(image.FindOrAddPaletteColour(0x123456), 0);  // not 8-bit

  CImageObject::PaletteEntry palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  ASSERT_EQ(image.AttachBuffer(std::make_unique<uint8_t[]>(4), 2, 2, 8, 2, palette), 0);
  EXPECT_EQ(image.FindOrAddPaletteColour(0xFFFFFF), 1);  // exact
  EXPECT_EQ(image.GetPaletteSize(), 2u);
  EXPECT_EQ(image.FindOrAddPaletteColour(0x0000FF), 2);  // red is appended
  EXPECT_EQ(image.GetPaletteSize(), 3u);
  EXPECT_EQ(image.GetPalette()[2].red, 255);
  EXPECT_EQ(image.GetPalette()[2].blue, 0);

  // A full palette gives the nearest entry and does not grow.
  ASSERT_EQ(image.Allocate(2, 2, 8), 0);
  for (uint32_t i = 0; i < 256; ++i) image.SetPaletteEntry(i, i * 0x010101u);
  // With a full grey ramp, 0x0A0B0C is red 12, green 11 and blue 10, which is nearest entry 11;
  // the palette stays at 256.
  EXPECT_EQ(image.FindOrAddPaletteColour(0x0A0B0C), 11);
  EXPECT_EQ(image.GetPaletteSize(), 256u);
  // Index 256 is past the last entry and is refused with 5.
  EXPECT_EQ(image.SetPaletteEntry(256, 0), 5);
}

}  // namespace
