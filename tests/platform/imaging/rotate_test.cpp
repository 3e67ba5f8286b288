/*
 * Checks rotation at 1, 8, 24 and 32 bits. RotateQuarterTurns must turn clockwise and
 * IS40_GetRotatedPixelSize must give the turned bounding box. RotateAnyAngle must put pixels where
 * a clockwise turn sends them and leave the fill outside. QuarterTurnsOf must map angles to whole
 * turns, and bad arguments must be refused.
 */
#include "platform/imaging/rotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>


namespace pvl::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Rotate, QuarterTurnsAreClockwiseAtEveryDepth) {
  // 3 x 2 image; value = index of the pixel (0 1 2 / 3 4 5).
  const struct { int degrees; std::vector<int> expect; uint32_t w, h; } cases[] = {
      {90, {3, 0, 4, 1, 5, 2}, 2, 3},
      {180, {5, 4, 3, 2, 1, 0}, 3, 2},
      {270, {2, 5, 1, 4, 0, 3}, 2, 3},
  };
  for (uint32_t bits : {8u, 24u, 32u}) {
    const size_t bpp = bits / 8;
    std::vector<uint8_t> src(6 * bpp);
    for (size_t i = 0; i < 6; ++i)
      for (size_t c = 0; c < bpp; ++c) src[i * bpp + c] = static_cast<uint8_t>(i * 10 + c);
    for (const auto& tc : cases) {
      std::vector<uint8_t> dst(6 * bpp);
      // The target is given the turned size: 2 x 3 for 90 and 270 degrees, 3 x 2 for 180.
      ASSERT_EQ(RotateQuarterTurns(WholeImage(src.data(), 3, 2, bits), WholeImage(dst.data(), tc.w, tc.h, bits),
                                   tc.degrees), kErrOk);
      for (size_t i = 0; i < 6; ++i)
        for (size_t c = 0; c < bpp; ++c) EXPECT_EQ(dst[i * bpp + c], tc.expect[i] * 10 + c) << tc.degrees;
    }
  }
}

TEST(Rotate, QuarterTurnOfOneBitImage) {
  // 10 x 2 image with only the bottom-left and top-right pixels set.
  std::vector<uint8_t> src(2 * 2, 0);
  // A 10-pixel row of 1 bit takes 2 bytes, so this sets bit 0 of row 1 (bottom-left) and the next
  // line sets bit 9 of row 0 (top-right).
  SetBit(src.data() + 2, 0, true);
  SetBit(src.data(), 9, true);
  std::vector<uint8_t> dst(10 * 1, 0);
  ASSERT_EQ(RotateQuarterTurns(WholeImage(src.data(), 10, 2, 1), WholeImage(dst.data(), 2, 10, 1), 90), kErrOk);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 2; ++x)
      EXPECT_EQ(GetBit(dst.data() + y, x), (x == 0 && y == 0) || (x == 1 && y == 9)) << x << "," << y;
}

TEST(Rotate, RotatedSizeHasNoExtraRowAtQuarterTurns) {
  uint32_t w = 0, h = 0;
  // cos(pi / 2) is not exactly zero in floating point, so a plain ceiling of 6000|cos| + 4000|sin|
  // could add a row; the size must come out exact.
  ASSERT_TRUE(IS40_GetRotatedPixelSize(6000, 4000, kPi / 2, &w, &h));
  EXPECT_EQ(w, 4000u);
  EXPECT_EQ(h, 6000u);
  ASSERT_TRUE(IS40_GetRotatedPixelSize(6000, 4000, -kPi, &w, &h));
  EXPECT_EQ(w, 6000u);
  EXPECT_EQ(h, 4000u);
  ASSERT_TRUE(IS40_GetRotatedPixelSize(100, 100, kPi / 4, &w, &h));
  EXPECT_EQ(w, 142u);  // 141.42 rounded up
  EXPECT_EQ(h, 142u);
  // A zero width is refused.
  EXPECT_FALSE(IS40_GetRotatedPixelSize(0, 10, 1.0, &w, &h));
}

TEST(Rotate, AnyAngleTurnsClockwiseAndLeavesBackgroundOutside) {
  // A 41 x 41 white image with a black dot right of the centre; a small
  // clockwise turn moves the dot down.
  std::vector<uint8_t> src(41 * 41 * 3, 255);
  // The dot sits in row 20, column 35, which is 15 pixels right of the centre column 20.
  for (int c = 0; c < 3; ++c) src[(20 * 41 + 35) * 3 + c] = 0;
  const double a = 30 * kPi / 180;
  uint32_t w = 0, h = 0;
  IS40_GetRotatedPixelSize(41, 41, a, &w, &h);
  for (RotateInterpolation kind : {kRotateNearest, kRotateBicubic}) {
    // Fill value 7 marks pixels the rotation leaves as background.
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * 3, 7);
    ASSERT_EQ(RotateAnyAngle(WholeImage(src.data(), 41, 41, 24), WholeImage(dst.data(), w, h, 24), a, kind), kErrOk);
    // darkest pixel
    size_t best = 0;
    int darkest = 256;
    for (size_t i = 0; i < dst.size(); i += 3)
      if (dst[i] != 7 && dst[i] < darkest) darkest = dst[best = i];
    const double x = (best / 3) % w + 0.5 - w / 2.0, y = (best / 3) / w + 0.5 - h / 2.0;
    EXPECT_NEAR(x, 15 * std::cos(a), 1.5);
    // With y growing downward, a clockwise turn of 30 degrees moves the dot to about (12.99, 7.5)
    // from the centre.
    EXPECT_NEAR(y, 15 * std::sin(a), 1.5);
    EXPECT_EQ(dst[0], 7);  // the corner of the box lies outside the turned image
    // The centre pixel stays white because the dot lies off-centre.
    EXPECT_EQ(dst[(static_cast<size_t>(h / 2) * w + w / 2) * 3], 255);
  }
}

TEST(Rotate, AnyAngleOfQuarterTurnIsExact) {
  std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> dst(6, 0);
  ASSERT_EQ(RotateAnyAngle(WholeImage(src.data(), 3, 2, 8), WholeImage(dst.data(), 2, 3, 8), -kPi / 2, kRotateBicubic),
            kErrOk);
  EXPECT_EQ(dst, (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));  // -90 = 270 clockwise
  // 5pi/2 is a full turn plus pi/2, giving one quarter turn.
  EXPECT_EQ(QuarterTurnsOf(5 * kPi / 2), 1);
  // 0.3 rad is not a multiple of a quarter turn, so -1 comes back.
  EXPECT_EQ(QuarterTurnsOf(0.3), -1);
}

TEST(Rotate, RefusesBadArguments) {
  std::vector<uint8_t> a(12, 0), b(12, 0);
  EXPECT_EQ(RotateQuarterTurns(WholeImage(a.data(), 2, 2, 24), WholeImage(b.data(), 2, 2, 24), 45), kErrBadParam);
  // Turning by 90 degrees needs the target's width and height swapped; a 4 x 1 target for a 4 x 1
  // source is refused.
  EXPECT_EQ(RotateQuarterTurns(WholeImage(a.data(), 4, 1, 24), WholeImage(b.data(), 4, 1, 24), 90), kErrBadParam);
  // 16-bit pixels are refused.
  EXPECT_EQ(RotateQuarterTurns(WholeImage(a.data(), 2, 2, 16), WholeImage(b.data(), 2, 2, 16), 90), kErrBadParam);
}

}  // namespace
}  // namespace pvl::imaging
