/*
 * Exercises the pixel operations of CImageObject on small images built in memory: resizing,
 * borders, rotation, flipping, sharpening and blurring, text drawing, overlays and alpha blending,
 * filling, cropping, automatic cropping, deskewing and colour adjustment. Each test builds its
 * input with MakeRgb, MakeGrey, MakeBits or FillRgb, calls one operation and reads the result back
 * through PixelAt, which gives a colour at any depth, or IndexAt, which gives the stored value of
 * a 1-bit or 8-bit pixel. Operations return 0 on success, and the tests pin the nonzero codes for
 * refused input; several also check that a refused call leaves the pixels as they were. Colour
 * arguments pack red in the low byte, so 0x0000FF is red and 0x123456 fills as {0x56, 0x34, 0x12}.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <cmath>
#include <set>
#include <vector>

#include "image/image_object.h"
#include "pixel_test_images.h"
#include "platform/imaging/text_draw.h"

namespace {

using pvl::test::FillRgb;
using pvl::test::IndexAt;
using pvl::test::MakeBits;
using pvl::test::MakeGrey;
using pvl::test::MakeRgb;
using pvl::test::PixelAt;
using pvl::test::Rgb;
using Rect = CImageObject::Rect;

constexpr double kPi = 3.14159265358979323846;
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0};

// Copies the whole pixel buffer, GetBufferSize bytes, so two images can be compared byte for byte.
std::vector<uint8_t> Pixels(const CImageObject& image) {
  return std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + image.GetBufferSize());
}

// A uniform source must come out as the same uniform colour for every method from 0 through 18, at
// 24, 8 and 1 bits, both when shrinking 37 x 23 to 10 x 7 and when enlarging to 90 x 50. The depth
// must also be kept.
TEST(ImageResize, ConstantImagesStayConstantAtEveryDepth) {
  CImageObject rgb, grey, bits;
  FillRgb(rgb, 37, 23, {90, 160, 30});
  MakeGrey(grey, 37, 23, [](uint32_t, uint32_t) { return uint8_t(77); });
  MakeBits(bits, 37, 23, [](uint32_t, uint32_t) { return true; });
  for (int method = 0; method <= 18; ++method) {
    for (const CImageObject* source : {&rgb, &grey, &bits}) {
      for (auto [w, h] : {std::pair{10u, 7u}, std::pair{90u, 50u}}) {
        CImageObject out;
        ASSERT_EQ(out.Resize(*source, w, h, method, false), 0) << method;
        ASSERT_EQ(out.GetWidth(), w);
        ASSERT_EQ(out.GetBitsPerPixel(), source->GetBitsPerPixel());
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(PixelAt(out, x, y), PixelAt(*source, 0, 0)) << method;
      }
    }
  }
}

// With the last argument true, a 1-bit source comes out at 8 bits with a 256-entry grey ramp in
// which entry n is (n, n, n) with 255 in the fourth byte.
TEST(ImageResize, OneBitWithGreyFlagGivesGreyRampImage) {
  CImageObject bits, out;
  MakeBits(bits, 16, 16, [](uint32_t x, uint32_t y) { return (x + y) % 2 == 0; });
  ASSERT_EQ(out.Resize(bits, 8, 8, 0, true), 0);
  EXPECT_EQ(out.GetBitsPerPixel(), 8u);
  EXPECT_EQ(out.GetPaletteSize(), 256u);
  EXPECT_EQ(out.GetPalette()[100], (pvl::imaging::PaletteEntry{100, 100, 100, 255}));
  for (uint8_t v : Pixels(out)) EXPECT_NEAR(v, 128, 1);  // a fine checkerboard averages to mid-grey
}

TEST(ImageResize, OneBitReductionKeepsTheRarerValue) {
  // A thin white line on black survives halving (threshold 64), a thin black line on white too (192).
  for (bool ink : {true, false}) {
    CImageObject bits, out;
    MakeBits(bits, 40, 40, [ink](uint32_t x, uint32_t) { return x == 20 ? ink : !ink; });
    // Method 7 halves 40 x 40 to 20 x 20 and must stay at 1 bit. The single inked column at x = 20
    // maps near x = 10, so one or two columns of row 10 may carry the ink, but never none.
    ASSERT_EQ(out.Resize(bits, 20, 20, 7, false), 0);
    EXPECT_EQ(out.GetBitsPerPixel(), 1u);
    int inked = 0;
    for (uint32_t x = 0; x < 20; ++x) inked += IndexAt(out, x, 10) == (ink ? 1u : 0u);
    EXPECT_GE(inked, 1) << ink;
    EXPECT_LE(inked, 2) << ink;
  }
}

TEST(ImageResize, MethodsAndFailures) {
  CImageObject rgb, out;
  MakeRgb(rgb, 8, 8, [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 30), uint8_t(y * 30), 0}; });
  // For a 24-bit source, method numbers above 18 or below 0 are refused with 5, and so is an empty
  // source.
  EXPECT_EQ(out.Resize(rgb, 4, 4, 19, false), 5);
  EXPECT_EQ(out.Resize(rgb, 4, 4, -1, false), 5);
  EXPECT_EQ(out.Resize(CImageObject(), 4, 4, 0, false), 5);
  // An 8-bit image takes any method number (the unknown ones become bilinear).
  CImageObject grey;
  MakeGrey(grey, 8, 8, [](uint32_t x, uint32_t) { return uint8_t(x * 30); });
  EXPECT_EQ(out.Resize(grey, 4, 4, 25, false), 0);
  // The same size is a copy.
  ASSERT_EQ(out.Resize(rgb, 8, 8, 3, false), 0);
  EXPECT_EQ(Pixels(out), Pixels(rgb));
  // ResizeTo with a bad method leaves the image as it was.
  const std::vector<uint8_t> before = Pixels(rgb);
  EXPECT_EQ(rgb.ResizeTo({4, 4}, 40, false), 5);
  EXPECT_EQ(Pixels(rgb), before);
  // ResizeTo works in place and accepts method 17 for 8 x 8 to 16 x 12, so width and height scale
  // independently.
  ASSERT_EQ(rgb.ResizeTo({16, 12}, 17, false), 0);
  EXPECT_EQ(rgb.GetWidth(), 16u);
  EXPECT_EQ(rgb.GetHeight(), 12u);
}

TEST(ImageBorder, FitsCentresAndFramesThePicture) {
  CImageObject image;
  FillRgb(image, 400, 400, {10, 200, 30});
  // Fitting 400 x 400 into 200 x 100 with a one-pixel frame leaves 100 - 2 = 98 rows for the
  // square picture, so it becomes 98 x 98 centred at x = (200 - 98) / 2 = 51. The frame takes
  // columns 50 and 149 and rows 0 and 99.
  ASSERT_EQ(image.AddBorder(200, 100, 0xFFFFFF, true, 0x000000), 0);
  ASSERT_EQ(image.GetWidth(), 200u);
  ASSERT_EQ(image.GetHeight(), 100u);
  // 98 x 98 picture at (51, 1), frame one pixel around it, white elsewhere.
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 200; ++x) {
      const bool inside = x >= 51 && x < 149 && y >= 1 && y < 99;
      const bool frame = !inside && x >= 50 && x <= 149 && y <= 99;
      const Rgb want = inside ? Rgb{10, 200, 30} : frame ? kBlack : kWhite;
      ASSERT_EQ(PixelAt(image, x, y), want) << x << "," << y;
    }

  // 8 bits: the fill colour joins the palette; without a frame.
  pvl::test::TestImage grey;
  MakeGrey(grey, 50, 100, [](uint32_t, uint32_t) { return uint8_t(0); });
  // With the palette cut to two entries, AddBorder appends the red fill as a third entry. The 50 x
  // 100 picture already fills the height, so the padding goes left and right: x = 0 is fill and x
  // = 50 is picture.
  grey.SetPaletteSize(2);
  ASSERT_EQ(grey.AddBorder(100, 100, 0x0000FF, false, 0), 0);
  EXPECT_EQ(grey.GetPaletteSize(), 3u);
  EXPECT_EQ(PixelAt(grey, 0, 50), kRed);
  EXPECT_EQ(PixelAt(grey, 50, 50), kBlack);
  // An empty image is refused with 5.
  EXPECT_EQ(CImageObject().AddBorder(10, 10, 0, false, 0), 5);
}

TEST(ImageRotate, QuarterTurnsAreClockwise) {
  for (uint32_t bits : {1u, 8u, 24u}) {
    CImageObject image;
    // 3 x 2; only the bottom-left pixel is light.
    if (bits == 1) MakeBits(image, 3, 2, [](uint32_t x, uint32_t y) { return x == 0 && y == 1; });
    else if (bits == 8) MakeGrey(image, 3, 2, [](uint32_t x, uint32_t y) { return uint8_t(x == 0 && y == 1 ? 255 : 0); });
    else MakeRgb(image, 3, 2, [](uint32_t x, uint32_t y) { return x == 0 && y == 1 ? kWhite : kBlack; });
    // In a clockwise quarter turn of a 3 x 2 image, source (x, y) lands at (1 - y, x) in the 2 x 3
    // result. So the light bottom-left pixel (0, 1) moves to (0, 0) at every depth tried.
    ASSERT_EQ(image.Rotate90(90), 0);
    ASSERT_EQ(image.GetWidth(), 2u);
    ASSERT_EQ(image.GetHeight(), 3u);
    EXPECT_EQ(PixelAt(image, 0, 0), kWhite) << bits;
    EXPECT_EQ(PixelAt(image, 1, 2), kBlack) << bits;
    // Only multiples of 90 are accepted: 45 returns 5, while 0 succeeds.
    EXPECT_EQ(image.Rotate90(45), 5);
    EXPECT_EQ(image.Rotate90(0), 0);
  }
}

TEST(ImageRotate, AnyAngleTurnsWithBackgroundAndQuarterTurnsStayExact) {
  CImageObject image;
  MakeRgb(image, 60, 40, [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 4), uint8_t(y * 6), 99}; });
  CImageObject quarter;
  quarter.CopyFrom(image);
  // A turn of -π/2 must come out byte-identical to Rotate90(270). So sampling at an exact quarter
  // turn must reproduce source pixels with no interpolation error.
  ASSERT_EQ(quarter.RotateAngle(-kPi / 2, 0xFFFFFF, false), 0);
  CImageObject reference;
  reference.CopyFrom(image);
  reference.Rotate90(270);
  EXPECT_EQ(quarter.GetWidth(), 40u);
  EXPECT_EQ(quarter.GetHeight(), 60u);
  EXPECT_EQ(Pixels(quarter), Pixels(reference));

  ASSERT_EQ(image.RotateAngle(kPi / 4, 0x000000, false), 0);
  EXPECT_EQ(image.GetWidth(), 71u);  // (60 + 40) / sqrt(2) rounded up
  EXPECT_EQ(image.GetHeight(), 71u);
  // The corners of the enlarged 71 x 71 box lie outside the turned picture and get the black
  // background, while the centre holds picture.
  EXPECT_EQ(PixelAt(image, 0, 0), kBlack);
  EXPECT_EQ(PixelAt(image, 70, 70), kBlack);
  EXPECT_NE(PixelAt(image, 35, 35), kBlack);

  for (uint32_t bits : {1u, 8u, 32u}) {
    CImageObject other;
    if (bits == 1) MakeBits(other, 20, 10, [](uint32_t, uint32_t) { return false; });
    else if (bits == 8) MakeGrey(other, 20, 10, [](uint32_t, uint32_t) { return uint8_t(0); });
    else FillRgb(other, 20, 10, kBlack, 32);
    // A black picture turned by 0.3 radians over a white background must show white in the box
    // corner and black at the centre, at 1, 8 and 32 bits. The last argument is true only for the
    // 8-bit case.
    ASSERT_EQ(other.RotateAngle(0.3, 0xFFFFFF, bits == 8), 0) << bits;
    EXPECT_EQ(PixelAt(other, 0, 0), kWhite) << bits;  // corner of the box: background
    EXPECT_EQ(PixelAt(other, other.GetWidth() / 2, other.GetHeight() / 2), kBlack) << bits;
  }
  // An empty image is refused with 5.
  EXPECT_EQ(CImageObject().RotateAngle(1.0, 0, false), 5);
}

TEST(ImageFlip, MirrorsAndTurnsUpsideDown) {
  for (uint32_t bits : {1u, 24u}) {
    CImageObject image;
    if (bits == 1) MakeBits(image, 11, 3, [](uint32_t x, uint32_t y) { return x == 0 && y == 0; });
    else MakeRgb(image, 11, 3, [](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? kWhite : kBlack; });
    // Flip(1) mirrors left to right, sending (0, 0) of the 11-pixel rows to (10, 0), which at 1
    // bit lies in a partly used last byte. Flip(2) then turns the rows upside down, sending it on
    // to (10, 2).
    ASSERT_EQ(image.Flip(1), 0);
    EXPECT_EQ(PixelAt(image, 10, 0), kWhite);
    ASSERT_EQ(image.Flip(2), 0);
    EXPECT_EQ(PixelAt(image, 10, 2), kWhite);
    EXPECT_EQ(PixelAt(image, 10, 0), kBlack);
    // Code 0 is accepted and 3 is refused with 5.
    EXPECT_EQ(image.Flip(0), 0);
    EXPECT_EQ(image.Flip(3), 5);
  }
}

TEST(ImageFilter, SharpenAndBlurWholeImageAndRectangles) {
  // Rebuilds the same 20 x 10 test image: a vertical edge between grey 60 in columns 0 to 9 and
  // grey 180 in columns 10 to 19.
  auto edge = [](CImageObject& image) {
    MakeRgb(image, 20, 10, [](uint32_t x, uint32_t) { return x < 10 ? Rgb{60, 60, 60} : Rgb{180, 180, 180}; });
  };
  CImageObject image;
  edge(image);
  ASSERT_EQ(image.Sharpen(100), 0);
  EXPECT_LT(PixelAt(image, 9, 5).r, 60);   // the dark side darkens at the edge
  EXPECT_GT(PixelAt(image, 10, 5).r, 180);
  EXPECT_EQ(PixelAt(image, 2, 5).r, 60);   // flat areas stay
  edge(image);
  // Blur pulls the two sides toward each other at the edge, the reverse of the sharpen overshoot.
  ASSERT_EQ(image.Blur(100), 0);
  EXPECT_GT(PixelAt(image, 9, 5).r, 60);
  EXPECT_LT(PixelAt(image, 10, 5).r, 180);

  // Only the rectangle changes; its outside edge is not read.
  edge(image);
  // Column 9 sits beside the edge yet keeps 60, and column 10 keeps 180.
  ASSERT_EQ(image.BlurRect(100, Rect{0, 0, 10, 5}), 0);
  EXPECT_EQ(PixelAt(image, 9, 2).r, 60);
  EXPECT_EQ(PixelAt(image, 10, 2).r, 180);
  // The rectangle starts above the image and is cut to rows 0 to 4. So row 2 is blurred across the
  // edge at column 9, while row 7 stays sharp.
  ASSERT_EQ(image.BlurRect(100, Rect{5, -5, 15, 5}), 0);  // cut to the image
  EXPECT_GT(PixelAt(image, 9, 2).r, 60);
  EXPECT_EQ(PixelAt(image, 9, 7).r, 60);

  const std::vector<uint8_t> before = Pixels(image);
  // A rectangle wholly outside the 20 x 10 image gives 5 and changes nothing.
  EXPECT_EQ(image.SharpenRect(10, Rect{30, 30, 40, 40}), 5);
  EXPECT_EQ(Pixels(image), before);
  CImageObject grey;
  MakeGrey(grey, 4, 4, [](uint32_t, uint32_t) { return uint8_t(1); });
  // Sharpen and BlurRect refuse 8-bit images with 28.
  EXPECT_EQ(grey.Sharpen(10), 28);
  EXPECT_EQ(grey.BlurRect(10, Rect{0, 0, 2, 2}), 28);
}

TEST(ImageText, DrawnTextLiesInsideTheMeasuredBox) {
  uint32_t w = 0, h = 0;
  // The measured line height equals the requested size of 24, and the box measured here must bound
  // every drawn pixel below.
  ASSERT_TRUE(IS40_GetTextLineSize("Sample", "DejaVu Sans", 24, &w, &h));
  EXPECT_GT(w, 40u);
  EXPECT_EQ(h, 24u);
  // A transparency of 1.0 draws fully opaque ink, so glyph interiors come out pure red.
  IS40_SetTextTransparency(1.0);
  CImageObject image;
  FillRgb(image, 200, 60, kWhite);
  ASSERT_EQ(image.DrawText("Sample", "DejaVu Sans", 24, 30, 20, 0x0000FF), 0);
  int red = 0;
  for (uint32_t y = 0; y < 60; ++y)
    for (uint32_t x = 0; x < 200; ++x) {
      const Rgb p = PixelAt(image, x, y);
      if (p == kWhite) continue;
      // Every non-white pixel must fall inside the measured box placed at (30, 20).
      ASSERT_TRUE(x >= 30 && x < 30 + w && y >= 20 && y < 20 + h) << x << "," << y;
      EXPECT_EQ(p.r, 255);  // blends of red and white only
      EXPECT_EQ(p.g, p.b);
      red += p == kRed;
    }
  // At least 50 pure red pixels show that solid ink is drawn, not only blended edges.
  EXPECT_GT(red, 50);

  // Half transparent: no pixel is pure red.
  IS40_SetTextTransparency(0.5);
  FillRgb(image, 200, 60, kWhite);
  ASSERT_EQ(image.DrawText("Sample", "Arial", 24, 0, 0, 0x0000FF), 0);
  // The transparency is set by a free function rather than on the image, so it is put back to 1.0
  // before the later draws.
  IS40_SetTextTransparency(1.0);
  for (uint32_t y = 0; y < 60; ++y)
    for (uint32_t x = 0; x < 200; ++x) ASSERT_GE(PixelAt(image, x, y).g, 126);

  // 8 bits: the nearest palette entry; 32 bits refused; nothing to draw is success.
  CImageObject grey;
  MakeGrey(grey, 100, 40, [](uint32_t, uint32_t) { return uint8_t(255); });
  // Black text on an all-white grey image may use only indices 0 and 255. Edges snap to the
  // nearest palette entry instead of taking intermediate greys.
  ASSERT_EQ(grey.DrawText("Hi", "DejaVu Sans", 30, 0, 0, 0x000000), 0);
  std::set<uint32_t> used;
  for (uint32_t i = 0; i < grey.GetBufferSize(); ++i) used.insert(grey.GetPixels()[i]);
  EXPECT_EQ(used, (std::set<uint32_t>{0, 255}));
  CImageObject rgba;
  FillRgb(rgba, 10, 10, kWhite, 32);
  // A 32-bit image is refused with 5, while an empty string or a size of 0 draws nothing and still
  // returns 0.
  EXPECT_EQ(rgba.DrawText("x", "DejaVu Sans", 8, 0, 0, 0), 5);
  EXPECT_EQ(image.DrawText("", "DejaVu Sans", 8, 0, 0, 0), 0);
  EXPECT_EQ(image.DrawText("x", "DejaVu Sans", 0, 0, 0, 0), 0);
}

// Starts at the ends of the int range draw nothing and stay defined
// (positions plus glyph offsets would not fit in an int).
TEST(ImageText, StartsAtTheEndsOfTheIntRangeAreClipped) {
  const int32_t far[] = {INT32_MAX, INT32_MAX - 2, INT32_MIN, INT32_MIN + 1};
  for (int32_t at : far) {
    CImageObject image;
    FillRgb(image, 40, 40, kWhite);
    // Each extreme start is tried as x and as y, with two lines of text so the line advance is
    // added to the position too.
    ASSERT_EQ(image.DrawText("Hello\nWorld", "DejaVu Sans", 12, at, 0, 0), 0) << at;
    ASSERT_EQ(image.DrawText("Hello\nWorld", "DejaVu Sans", 12, 0, at, 0), 0) << at;
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 40; ++x) ASSERT_EQ(PixelAt(image, x, y), kWhite) << at;
  }
}

TEST(ImageOverlay, OpacityTransparentColourAndClipping) {
  CImageObject base, logo;
  FillRgb(base, 10, 10, {100, 100, 100});
  MakeRgb(logo, 4, 4, [](uint32_t x, uint32_t) { return x < 2 ? Rgb{0, 255, 0} : Rgb{200, 0, 0}; });
  // Partly outside at the top left; the green half is keyed out.
  ASSERT_EQ(base.Overlay(logo, -1, -1, 1.0, 0x00FF00, 10), 0);
  EXPECT_EQ(PixelAt(base, 0, 0), (Rgb{100, 100, 100}));
  EXPECT_EQ(PixelAt(base, 1, 0), (Rgb{200, 0, 0}));
  EXPECT_EQ(PixelAt(base, 3, 3), (Rgb{100, 100, 100}));
  // Half opacity mixes.
  ASSERT_EQ(base.Overlay(logo, 6, 6, 0.5, -1, -1), 0);
  // Green {0, 255, 0} at half opacity over grey 100 gives (0 + 100) / 2 = 50 and (255 + 100) / 2 =
  // 177.5, rounded to 178.
  EXPECT_EQ(PixelAt(base, 6, 6), (Rgb{50, 178, 50}));
  // A 24-bit source over an 8-bit image matches the palette; over 1 bit it is thresholded.
  CImageObject grey, bits;
  MakeGrey(grey, 10, 10, [](uint32_t, uint32_t) { return uint8_t(0); });
  ASSERT_EQ(grey.Overlay(logo, 0, 0, 1.0, -1, -1), 0);
  EXPECT_NEAR(PixelAt(grey, 3, 0).r, 67, 3);  // the grey nearest to (200, 0, 0)
  MakeBits(bits, 10, 10, [](uint32_t, uint32_t) { return false; });
  CImageObject white;
  FillRgb(white, 3, 3, kWhite);
  // A white 3 x 3 source at (8, 8) covers only x and y 8 to 9 of the 10 x 10 1-bit image. It sets
  // those bits to 1 and leaves (7, 7) at 0.
  ASSERT_EQ(bits.Overlay(white, 8, 8, 1.0, -1, -1), 0);
  EXPECT_EQ(IndexAt(bits, 9, 9), 1u);
  EXPECT_EQ(IndexAt(bits, 7, 7), 0u);
  // An empty source is refused with 5.
  EXPECT_EQ(base.Overlay(CImageObject(), 0, 0, 1.0, -1, -1), 5);
}

TEST(ImageOverlay, AlphaBlendAndThirtyTwoBitOverlay) {
  CImageObject picture, frame;
  FillRgb(picture, 4, 1, {0, 0, 200});
  FillRgb(frame, 4, 1, {255, 255, 255}, 32);
  const uint8_t alphas[4] = {0, 255, 128, 64};
  for (int i = 0; i < 4; ++i) frame.GetPixels()[i * 4 + 3] = alphas[i];
  // Each frame pixel's fourth byte weights white against the picture. An alpha of 0 keeps blue 200
  // and 255 gives white. An alpha of 128 gives 255 x 128 / 255 = 128 for red and green, and 200 +
  // 55 x 128 / 255 ≈ 227.6, rounded to 228, for blue.
  ASSERT_EQ(picture.AlphaBlend(frame), 0);
  EXPECT_EQ(PixelAt(picture, 0, 0), (Rgb{0, 0, 200}));
  EXPECT_EQ(PixelAt(picture, 1, 0), kWhite);
  EXPECT_EQ(PixelAt(picture, 2, 0), (Rgb{128, 128, 228}));

  CImageObject rgba;
  FillRgb(rgba, 4, 1, {0, 0, 0}, 32);
  // The 32-bit frame over a 32-bit base copies its opaque white pixel. The base's first pixel,
  // under a frame alpha of 0, ends with 255 in its fourth byte.
  ASSERT_EQ(rgba.Overlay(frame, 0, 0, 1.0, -1, -1), 0);
  EXPECT_EQ(PixelAt(rgba, 1, 0), kWhite);
  EXPECT_EQ(rgba.GetPixels()[3], 255);
}

TEST(ImageFill, EveryDepth) {
  CImageObject grey, rgb, rgba, bits;
  MakeGrey(grey, 3, 3, [](uint32_t, uint32_t) { return uint8_t(0); });
  // On an 8-bit grey image the colour 0x404040 is stored as index 0x40.
  ASSERT_EQ(grey.Fill(0x404040), 0);
  EXPECT_EQ(IndexAt(grey, 2, 2), 0x40u);
  FillRgb(rgb, 3, 3, kBlack);
  ASSERT_EQ(rgb.Fill(0x123456), 0);
  EXPECT_EQ(PixelAt(rgb, 1, 1), (Rgb{0x56, 0x34, 0x12}));
  FillRgb(rgba, 3, 3, kBlack, 32);
  ASSERT_EQ(rgba.Fill(0xFFFFFF), 0);
  EXPECT_EQ(PixelAt(rgba, 1, 1), kWhite);
  MakeBits(bits, 9, 2, [](uint32_t, uint32_t) { return false; });
  // At 1 bit the argument is the bit value; with 9 columns, the last byte of each row is only
  // partly used and must still be filled.
  ASSERT_EQ(bits.Fill(1), 0);
  EXPECT_EQ(IndexAt(bits, 8, 1), 1u);
  // An empty image is refused with 5.
  EXPECT_EQ(CImageObject().Fill(0), 5);
}

TEST(ImageCrop, InclusiveRectangleNormalisedAndLimitedToTheImage) {
  CImageObject image;
  MakeRgb(image, 10, 8, [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x), uint8_t(y), 0}; });
  CImageObject a;
  a.CopyFrom(image);
  // Corners are inclusive and put in order, so {6, 5, 2, 1} keeps x 2 to 6 and y 1 to 5, five by
  // five, with source (2, 1) at the new origin.
  ASSERT_EQ(a.Crop(Rect{6, 5, 2, 1}), 0);  // corners given the other way round
  EXPECT_EQ(a.GetWidth(), 5u);
  EXPECT_EQ(a.GetHeight(), 5u);
  EXPECT_EQ(PixelAt(a, 0, 0), (Rgb{2, 1, 0}));
  EXPECT_EQ(PixelAt(a, 4, 4), (Rgb{6, 5, 0}));
  a.CopyFrom(image);
  // Limited to the 10 x 8 image, x 7 to 9 and y 6 to 7 remain, giving 3 x 2.
  ASSERT_EQ(a.Crop(Rect{7, 6, 50, 50}), 0);
  EXPECT_EQ(a.GetWidth(), 3u);
  EXPECT_EQ(a.GetHeight(), 2u);
  // A rectangle wholly outside the image gives 5, and the image keeps its 3-pixel width.
  EXPECT_EQ(a.Crop(Rect{20, 20, 30, 30}), 5);
  EXPECT_EQ(a.GetWidth(), 3u);

  CImageObject bits;
  MakeBits(bits, 20, 3, [](uint32_t x, uint32_t) { return x == 13; });
  // At 1 bit, x 11 to 15 starts mid-byte, so the bits must be shifted down; the marked column 13
  // lands at index 2.
  ASSERT_EQ(bits.Crop(Rect{11, 0, 15, 2}), 0);
  EXPECT_EQ(bits.GetWidth(), 5u);
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(IndexAt(bits, x, 1), x == 2 ? 1u : 0u);
}

TEST(ImageAutoCrop, FindsThePhotoOnAPageAndLeavesAmbiguousImages) {
  // A photo on a white page whose bottom-right corner is dark.
  CImageObject page;
  MakeRgb(page, 50, 40, [](uint32_t x, uint32_t y) {
    if (x >= 10 && x < 30 && y >= 5 && y < 25) return Rgb{uint8_t(40 + x), 90, uint8_t(y * 3)};
    if (x >= 47 && y >= 37) return kBlack;
    return Rgb{250, 252, 255};
  });
  // The content box runs from the photo's corner (10, 5) to the dark corner's (49, 39), giving 40
  // x 35. The new (0, 0) holds source (10, 5) = {40 + 10, 90, 5 x 3}.
  ASSERT_EQ(page.AutoCrop(), 0);
  EXPECT_EQ(page.GetWidth(), 40u);  // the dark corner is part of the content
  EXPECT_EQ(page.GetHeight(), 35u);
  EXPECT_EQ(PixelAt(page, 0, 0), (Rgb{50, 90, 15}));

  CImageObject photo;
  MakeRgb(photo, 20, 20, [](uint32_t x, uint32_t y) {
    if (x >= 5 && x < 15 && y >= 5 && y < 15) return kRed;
    return Rgb{uint8_t(x < 10 ? 0 : 255), uint8_t(y < 10 ? 0 : 255), 100};
  });
  // This picture's border is not one flat colour, and it is left at full size.
  ASSERT_EQ(photo.AutoCrop(), 0);
  EXPECT_EQ(photo.GetWidth(), 20u);

  CImageObject bits;
  // At 1 bit the set value is the background, so only the 5 x 9 block of zeros at x 3 to 7, y 20
  // to 28 remains.
  MakeBits(bits, 30, 30, [](uint32_t x, uint32_t y) { return !(x >= 3 && x < 8 && y >= 20 && y < 29); });
  ASSERT_EQ(bits.AutoCrop(), 0);
  EXPECT_EQ(bits.GetWidth(), 5u);
  EXPECT_EQ(bits.GetHeight(), 9u);
}

TEST(ImageDeskew, FindsAndStraightensASkewedPage) {
  // Dark text lines on white, turned 3 degrees clockwise.
  CImageObject page;
  const double a = 3.0 * kPi / 180.0;
  MakeBits(page, 400, 300, [a](uint32_t x, uint32_t y) {
    // v measures distance across lines turned by a. A 6-unit dark band repeats every 30 units,
    // kept 20 pixels in from each side.
    const double v = y * std::cos(a) - x * std::sin(a);
    // Adding 1000 keeps the fmod argument positive, since x·sin(a) reaches about 21 at x = 400.
    const double line = std::fmod(v + 1000.0, 30.0);
    return !(line < 6 && x > 20 && x < 380);
  });
  double degrees = 0;
  // The angle is reported in degrees and must come within 0.15 of the 3 used to draw. After Deskew
  // with a white fill, a second measurement must come within 0.15 of zero.
  ASSERT_EQ(page.FindSkewAngle(degrees), 0);
  EXPECT_NEAR(degrees, 3.0, 0.15);
  ASSERT_EQ(page.Deskew(0xFFFFFF), 0);
  double after = 0;
  ASSERT_EQ(page.FindSkewAngle(after), 0);
  EXPECT_NEAR(after, 0.0, 0.15);
}

TEST(ImageAdjust, ColourAdjustmentsAndProgress) {
  CImageObject image;
  MakeRgb(image, 16, 16, [](uint32_t x, uint32_t y) { return Rgb{uint8_t(60 + x * 8), uint8_t(60 + y * 8), 128}; });
  CImageObject grey;
  MakeGrey(grey, 2, 2, [](uint32_t, uint32_t) { return uint8_t(0); });
  // AdjustGamma and Adjust refuse 8-bit images with 28.
  EXPECT_EQ(grey.AdjustGamma(2.0), 28);
  EXPECT_EQ(grey.Adjust(false, 0, 0, 0, 1.0, 1.0, nullptr, nullptr), 28);

  CImageObject a;
  a.CopyFrom(image);
  ASSERT_EQ(a.AdjustSaturation(0.0), 0);  // no colour left
  EXPECT_EQ(PixelAt(a, 5, 9).r, PixelAt(a, 5, 9).g);
  a.CopyFrom(image);
  // Gamma 2.0 lifts the darkest red of 60.
  ASSERT_EQ(a.AdjustGamma(2.0), 0);
  EXPECT_GT(PixelAt(a, 0, 0).r, 60);
  a.CopyFrom(image);
  // With both clip fractions at 0, the 60 to 180 channel ranges are spread toward 0 to 255. So the
  // darkest red drops below 60 and the brightest green rises above 180.
  ASSERT_EQ(a.StretchHistogram(0.0, 0.0), 0);
  EXPECT_LT(PixelAt(a, 0, 0).r, 60);
  EXPECT_GT(PixelAt(a, 15, 15).g, 180);
  a.CopyFrom(image);
  // Brightness 10 adds 26 to blue 128, about a tenth of 255; contrast -100 then brings 154 back to
  // 128.
  ASSERT_EQ(a.AdjustBrightnessContrast(10, 0, 0), 0);
  EXPECT_EQ(PixelAt(a, 8, 8).b, 128 + 26);
  ASSERT_EQ(a.AdjustBrightnessContrast(0, -100, 0), 0);
  EXPECT_EQ(PixelAt(a, 8, 8).b, 128);

  std::vector<uint32_t> steps;
  // The callback receives the step, a total of 5 and the user pointer, which here is the steps
  // vector.
  auto progress = [](uint32_t step, uint32_t total, void* user) {
    EXPECT_EQ(total, 5u);
    static_cast<std::vector<uint32_t>*>(user)->push_back(step);
  };
  a.CopyFrom(image);
  ASSERT_EQ(a.Adjust(true, -20, 5, 5, 1.2, 1.1, progress, &steps), 0);
  // Six calls are made, from step 0 up to and including the total.
  EXPECT_EQ(steps, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_NE(Pixels(a), Pixels(image));
}

}  // namespace
