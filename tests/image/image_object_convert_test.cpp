/*
 * Exercises CImageObject's depth conversions: copies to 1, 8, 24 and 32 bits, grey and two-colour
 * copies, and the in-place Convert forms with their bit-depth dispatch. Each case builds a small
 * image with the pvl::test helpers and checks exact indices, palette entries or pixel bytes. Lossy
 * quantisation is judged instead by 4 x 4 block averages. Empty images and unsupported depths are
 * expected to return 5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "image/image_object.h"
#include "pixel_test_images.h"

namespace {

using pvl::test::FillRgb;
using pvl::test::IndexAt;
using pvl::test::MakeBits;
using pvl::test::MakeGrey;
using pvl::test::MakeRgb;
using pvl::test::PixelAt;
using pvl::test::Rgb;
using pvl::test::TestImage;

TEST(ImageConvert, OneBitThresholdFromEveryDepth) {
  // Grey 127 counts as white with threshold 128, grey 126 does not.
  for (uint32_t bits : {8u, 24u, 32u}) {
    CImageObject image;
    // The 8-bit source is grey and the others are 24- or 32-bit RGB. In each, the first two pixels
    // are 127 and the last two 126.
    if (bits == 8) MakeGrey(image, 4, 1, [](uint32_t x, uint32_t) { return uint8_t(x < 2 ? 127 : 126); });
    else MakeRgb(image, 4, 1, [](uint32_t x, uint32_t) { uint8_t v = x < 2 ? 127 : 126; return Rgb{v, v, v}; }, bits);
    CImageObject one;
    ASSERT_EQ(image.Make1BitCopy(one, 128, 0), 0) << bits;
    ASSERT_EQ(one.GetBitsPerPixel(), 1u);
    EXPECT_EQ(one.GetPaletteSize(), 2u);
    EXPECT_EQ(one.GetPalette()[1], (pvl::imaging::PaletteEntry{255, 255, 255, 255}));
    // The four pixels fill the top four bits of byte 0, first pixel in the highest bit, so 1100
    // reads as 0xC0. The mask drops the padding bits.
    EXPECT_EQ(one.GetPixels()[0] & 0xF0, 0xC0) << bits;  // 1 1 0 0
  }
}

TEST(ImageConvert, EightBitCopyOfRgbaMakesNearlyTransparentPixelsTransparentBlack) {
  CImageObject image;
  MakeRgb(image, 2, 1, [](uint32_t, uint32_t) { return Rgb{200, 100, 50}; }, 32);
  // Bytes 3 and 7 are the alpha bytes of pixels 0 and 1. Alpha 64 must become transparent and 65
  // must not, which pins the cut-off between them.
  image.GetPixels()[3] = 64;
  image.GetPixels()[7] = 65;
  CImageObject eight;
  ASSERT_EQ(image.Make8BitCopy(eight, nullptr, 0, true), 0);
  const auto& clear = eight.GetPalette()[IndexAt(eight, 0, 0)];
  const auto& solid = eight.GetPalette()[IndexAt(eight, 1, 0)];
  EXPECT_EQ(clear, (pvl::imaging::PaletteEntry{0, 0, 0, 0}));
  // The source colour Rgb{200, 100, 50} appears here as {50, 100, 200}, so palette entries hold
  // blue first.
  EXPECT_EQ(solid, (pvl::imaging::PaletteEntry{50, 100, 200, 255}));
  EXPECT_EQ(eight.GetPaletteSize(), 2u);
}

TEST(ImageConvert, EightBitRoundTripKeepsFewColoursExactlyAndPhotosClose) {
  CImageObject few;
  // x * 8 takes 16 values and y * 12 takes 16, giving 256 colours that fit the palette exactly, so
  // the round trip must be byte-identical.
  MakeRgb(few, 16, 16, [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 8), uint8_t(y * 12), 7}; });
  CImageObject eight, back;
  ASSERT_EQ(few.Make8BitCopy(eight, nullptr, 0, false), 0);
  EXPECT_EQ(eight.GetPaletteSize(), 256u);
  ASSERT_EQ(eight.Make24BitCopy(back), 0);
  EXPECT_EQ(std::memcmp(back.GetPixels(), few.GetPixels(), few.GetBufferSize()), 0);

  // A smooth photo-like picture of many thousand colours.
  CImageObject photo;
  // Red ramps from 0 to 255 across 160 columns, green follows a sine between 7 and 247, and blue
  // runs from 0 to 238 down the rows.
  MakeRgb(photo, 160, 120, [](uint32_t x, uint32_t y) {
    return Rgb{uint8_t(x * 255 / 159), uint8_t(127 + 120 * std::sin(x / 40.0 + y / 50.0)), uint8_t(y * 2)};
  });
  ASSERT_EQ(photo.Make8BitCopy(eight, nullptr, 0, false), 0);
  ASSERT_EQ(eight.Make24BitCopy(back), 0);
  // Dithering moves single pixels; 4 x 4 averages stay close to the original.
  double worst = 0, total = 0;
  // The image is split into 40 x 30 blocks of 4 x 4 pixels, taken per channel. The 16-pixel sums
  // divided by 16 give the difference of the block means.
  for (uint32_t by = 0; by < 120; by += 4)
    for (uint32_t bx = 0; bx < 160; bx += 4)
      for (int c = 0; c < 3; ++c) {
        double a = 0, b = 0;
        for (uint32_t y = by; y < by + 4; ++y)
          for (uint32_t x = bx; x < bx + 4; ++x) {
            a += photo.GetPixels()[(y * 160 + x) * 3 + c];
            b += back.GetPixels()[(y * 160 + x) * 3 + c];
          }
        worst = std::max(worst, std::fabs(a - b) / 16);
        total += std::fabs(a - b) / 16;
      }
  // Only the corners of the colour range, which no mean colour reaches, stay off.
  EXPECT_LT(total / (40 * 30 * 3), 1.5);
  EXPECT_LT(worst, 16.0);
}

TEST(ImageConvert, DitheringToAGivenPaletteUsesOnlyItsColours) {
  CImageObject photo;
  MakeRgb(photo, 64, 64, [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 4), uint8_t(y * 4), 128}; });
  // The palette is black, white and pure blue. A blue channel of 128 against red and green ramps
  // needs all three.
  const pvl::imaging::PaletteEntry palette[3] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}};
  CImageObject eight;
  ASSERT_EQ(photo.Make8BitCopy(eight, palette, 3, false), 0);
  EXPECT_EQ(eight.GetPaletteSize(), 3u);
  std::set<uint32_t> used;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) used.insert(IndexAt(eight, x, y));
  // Equality with {0, 1, 2} means each palette colour is used and no index beyond the third
  // appears.
  EXPECT_EQ(used, (std::set<uint32_t>{0, 1, 2}));
}

TEST(ImageConvert, TwentyFourBitCopyOfTwoColourPaletteHasOnlyThoseColours) {
  TestImage image;
  // Values 0 and 1 serve as indices. Only those two palette entries are set, and the palette size
  // is then cut to 2.
  MakeGrey(image, 8, 8, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2); });
  image.GetPalette()[0] = {10, 20, 30, 0};
  image.GetPalette()[1] = {40, 50, 60, 0};
  image.SetPaletteSize(2);
  CImageObject rgb;
  ASSERT_EQ(image.Make24BitCopy(rgb), 0);
  EXPECT_EQ(rgb.GetBitsPerPixel(), 24u);
  EXPECT_EQ(rgb.GetPaletteSize(), 0u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(PixelAt(rgb, x, y), ((x + y) % 2 ? Rgb{60, 50, 40} : Rgb{30, 20, 10}));
}

TEST(ImageConvert, ThirtyTwoBitCopyHonoursTransparentIndex) {
  TestImage gif;
  MakeGrey(gif, 5, 5, [](uint32_t x, uint32_t y) { return uint8_t((x * 5 + y) % 7); });
  // Index 3 is marked transparent. (x * 5 + y) % 7 reaches 3, for example at x = 0, y = 3.
  gif.SetTransparentIndex(3);
  CImageObject rgba;
  ASSERT_EQ(gif.Make32BitCopy(rgba), 0);
  for (uint32_t i = 0; i < 25; ++i)
    EXPECT_EQ(rgba.GetPixels()[i * 4 + 3], gif.GetPixels()[i] == 3 ? 0 : 255);

  CImageObject rgb;
  FillRgb(rgb, 3, 3, {1, 2, 3});
  ASSERT_EQ(rgb.Make32BitCopy(rgba), 0);
  // A 24-bit source gets an opaque alpha of 255.
  EXPECT_EQ(rgba.GetPixels()[3], 255);
  // Already 32 bits: nothing changes.
  const std::vector<uint8_t> before(rgba.GetPixels(), rgba.GetPixels() + rgba.GetBufferSize());
  // Converting an image that is already 32-bit returns 0 and leaves every byte as it was.
  ASSERT_EQ(rgba.ConvertTo32Bit(), 0);
  EXPECT_EQ(std::vector<uint8_t>(rgba.GetPixels(), rgba.GetPixels() + rgba.GetBufferSize()), before);
}

TEST(ImageConvert, TwoColourCopyFollowsLightness) {
  CImageObject photo;
  // The left 20 columns are dark (30, 20, 30) and the right 20 light (230, 220, 230), so threshold
  // 128 splits at x = 20.
  MakeRgb(photo, 40, 10, [](uint32_t x, uint32_t) { uint8_t v = x < 20 ? 30 : 230; return Rgb{v, uint8_t(v - 10), v}; });
  for (CImageObject* source : {&photo}) {
    CImageObject two, via8, eight;
    ASSERT_EQ(source->MakeTwoColourCopy(two, 128), 0);
    ASSERT_EQ(source->Make8BitCopy(eight, nullptr, 0, false), 0);
    ASSERT_EQ(eight.MakeTwoColourCopy(via8, 128), 0);
    // The two-colour result keeps one byte per pixel with a two-entry palette rather than packing
    // to 1 bit.
    EXPECT_EQ(two.GetBitsPerPixel(), 8u);
    EXPECT_EQ(two.GetPaletteSize(), 2u);
    for (uint32_t x = 0; x < 40; ++x) {
      EXPECT_EQ(IndexAt(two, x, 5), x < 20 ? 0u : 1u);
      // Going through an 8-bit palette copy first must give the same split.
      EXPECT_EQ(IndexAt(via8, x, 5), IndexAt(two, x, 5));
    }
  }
  CImageObject bits, two;
  MakeBits(bits, 9, 1, [](uint32_t x, uint32_t) { return x % 3 == 0; });
  ASSERT_EQ(bits.MakeTwoColourCopy(two, 128), 0);
  // Set bits in the 1-bit source become index 1 and clear bits index 0.
  for (uint32_t x = 0; x < 9; ++x) EXPECT_EQ(IndexAt(two, x, 0), x % 3 == 0 ? 1u : 0u);
}

TEST(ImageConvert, GreyCopyUsesLumaWeightsAndGreyRamp) {
  CImageObject rgb;
  MakeRgb(rgb, 4, 1, [](uint32_t x, uint32_t) {
    const Rgb c[4] = {{255, 255, 255}, {77, 77, 77}, {255, 0, 0}, {0, 0, 255}};
    return c[x];
  });
  for (uint32_t bits : {24u, 32u}) {
    CImageObject src, grey;
    if (bits == 24) src.CopyFrom(rgb); else rgb.Make32BitCopy(src);
    ASSERT_EQ(src.MakeGrey8Copy(grey), 0);
    // Pure red gives 76 and pure blue 29, in line with weights of about 0.299 and 0.114 (255 *
    // 0.299 = 76.2 and 255 * 0.114 = 29.07). Grey 77 and white keep their values.
    EXPECT_EQ(std::vector<uint8_t>(grey.GetPixels(), grey.GetPixels() + 4), (std::vector<uint8_t>{255, 77, 76, 29}));
    EXPECT_EQ(grey.GetPaletteSize(), 256u);
    // The grey palette is an identity ramp with opaque alpha.
    EXPECT_EQ(grey.GetPalette()[200], (pvl::imaging::PaletteEntry{200, 200, 200, 255}));
  }
  CImageObject bits, grey;
  MakeBits(bits, 3, 1, [](uint32_t x, uint32_t) { return x == 1; });
  ASSERT_EQ(bits.MakeGrey8Copy(grey), 0);
  EXPECT_EQ(std::vector<uint8_t>(grey.GetPixels(), grey.GetPixels() + 3), (std::vector<uint8_t>{0, 255, 0}));
  ASSERT_EQ(bits.ConvertToGrey8(), 0);  // a 1-bit image stays as it is
  EXPECT_EQ(bits.GetBitsPerPixel(), 1u);
}

TEST(ImageConvert, OneBitUnpacksToIndicesWithItsPalette) {
  CImageObject bits, eight;
  MakeBits(bits, 10, 2, [](uint32_t x, uint32_t y) { return (x + y) % 2 == 0; });
  // Setting a distinctive entry 1 shows that the 8-bit copy carries the 1-bit palette over as is,
  // including its fourth field.
  bits.GetPalette()[1] = {1, 2, 3, 4};
  ASSERT_EQ(bits.Make8BitCopy(eight, nullptr, 0, false), 0);
  EXPECT_EQ(eight.GetPaletteSize(), 256u);
  EXPECT_EQ(eight.GetPalette()[1], (pvl::imaging::PaletteEntry{1, 2, 3, 4}));
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(IndexAt(eight, x, y), (x + y) % 2 == 0 ? 1u : 0u);
}

TEST(ImageConvert, InPlaceFormsAndBitDepthDispatch) {
  CImageObject empty, target;
  // An empty image returns 5 from the copy, from the dispatcher and from the in-place form alike.
  EXPECT_EQ(empty.Make24BitCopy(target), 5);
  EXPECT_EQ(empty.ConvertToBitDepth(24), 5);
  EXPECT_EQ(empty.ConvertTo24Bit(), 5);

  CImageObject image;
  FillRgb(image, 6, 4, {250, 250, 250});
  // Depth 16 is refused and the image stays 24-bit.
  EXPECT_EQ(image.ConvertToBitDepth(16), 5);
  EXPECT_EQ(image.GetBitsPerPixel(), 24u);
  const struct { uint32_t bits; uint32_t palette; } steps[] = {{32, 0}, {8, 1}, {1, 2}, {24, 0}};
  // Each step converts the previous step's result in place: 24 to 32, then 8, then 1, then back to
  // 24.
  for (const auto& s : steps) {
    ASSERT_EQ(image.ConvertToBitDepth(s.bits), 0) << s.bits;
    EXPECT_EQ(image.GetBitsPerPixel(), s.bits);
    EXPECT_EQ(image.GetWidth(), 6u);
    // Grey 250 survives 32 and 8 bits exactly. Thresholding to 1 bit turns it white, and it stays
    // 255 after the return to 24 bits.
    EXPECT_EQ(PixelAt(image, 5, 3), (s.bits == 1 || s.bits == 24 ? Rgb{255, 255, 255} : Rgb{250, 250, 250}));
  }
}

}  // namespace
