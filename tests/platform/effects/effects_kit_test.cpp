/*
 * Exercises ContrastMaskImage and the reflection helpers ReflectionMaskByte and AddReflection on
 * small byte images built in memory. The contrast tests check exact outputs on uniform greys,
 * check that a pixel's result depends on its surroundings, and check that bad buffers are refused.
 * The reflection tests check the mask ramp values and the output layout of kept rows followed by
 * mirrored rows that fade to a colour. They also check that source rows are squeezed into fewer
 * reflection rows while the fourth byte is kept, that refused arguments leave the target
 * untouched, and that blurring happens only with kReflectionBlur.
 */
#include "platform/effects/effects_kit.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ContrastMask, UniformImagesFollowTheFormula) {
  // On a uniform grey image the blurred grey is the grey itself.
  struct Case {
    // The expected outputs keep 0 and 255 fixed and pull other greys toward the middle: 50 and 100
    // rise to 74 and 112, while 200 falls to 175.
    uint8_t in, out;
  } cases[] = {{0, 0}, {100, 112}, {200, 175}, {255, 255}, {50, 74}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(5 * 4 * 3, c.in);
    // The stride of 15 is exactly 5 pixels of 3 bytes, so rows carry no padding.
    ASSERT_TRUE(ContrastMaskImage(pixels.data(), 5, 4, 3, 15, 0, 2.0, 0));
    for (uint8_t v : pixels) ASSERT_EQ(v, c.out) << int(c.in);
  }
}

TEST(ContrastMask, NeighbourhoodDecidesThroughTheBlur) {
  // A mid-grey pixel beside black is lifted more than the same pixel beside
  // white: the mask is the blurred surrounding, not the pixel alone.
  auto maskedCentre = [](uint8_t surround) {
    // A 9 x 9 three-channel image with stride 27; only the centre pixel (4, 4), at byte offset (4
    // * 9 + 4) * 3 = 120, is set to 128 in all three channels, and only its first channel is
    // returned.
    std::vector<uint8_t> pixels(9 * 9 * 3, surround);
    for (int i = 0; i < 3; ++i) pixels[(4 * 9 + 4) * 3 + i] = 128;
    EXPECT_TRUE(ContrastMaskImage(pixels.data(), 9, 9, 3, 27, 0, 2.0, 0));
    return pixels[(4 * 9 + 4) * 3];
  };
  EXPECT_GT(maskedCentre(0), maskedCentre(255));
  std::vector<uint8_t> few(6, 0);
  EXPECT_FALSE(ContrastMaskImage(few.data(), 2, 1, 2, 4, 0, 2.0, 0));
  EXPECT_FALSE(ContrastMaskImage(few.data(), 3, 1, 3, 6, 0, 2.0, 0));  // row too short
  EXPECT_FALSE(ContrastMaskImage(nullptr, 1, 1, 3, 3, 0, 2.0, 0));
}

TEST(Reflection, MaskRampsAsTheRampTypeSays) {
  // Rows 100, start 0.25, end 0.75: start -25, end 75.
  EXPECT_EQ(pvl::effects::ReflectionMaskByte(75, 100, 0.25, 0.75, 1), 255);
  EXPECT_EQ(pvl::effects::ReflectionMaskByte(99, 100, 0.25, 0.75, 2), 255);
  // Row 25 lies (25 + 25) / 100 = 0.5 of the way from -25 to 75; 0.5 * 255 = 127.5 is expected as
  // 127, so the byte is truncated, not rounded.
  EXPECT_EQ(pvl::effects::ReflectionMaskByte(25, 100, 0.25, 0.75, 1), 127);  // t = 0.5
  EXPECT_EQ(pvl::effects::ReflectionMaskByte(25, 100, 0.25, 0.75, 0), 127);
  EXPECT_EQ(pvl::effects::ReflectionMaskByte(25, 100, 0.25, 0.75, 2), 180);  // sin(pi/4)
  // Row 0 is 25 / 100 = 0.25 along, and 0.25 * 255 = 63.75 is expected as 63, which fits a
  // straight ramp for type 0 together with 127 at 0.5.
  EXPECT_EQ(pvl::effects::ReflectionMaskByte(0, 100, 0.25, 0.75, 0), 63);    // t = 0.25
  EXPECT_EQ(pvl::effects::ReflectionMaskByte(0, 100, 0.0, 1.0, 7), 0);
}

TEST(Reflection, KeptRowsThenMirroredRowsFadingIntoTheColour) {
  // 2 x 5 image, rows of grey 10, 20, 30, 40, 50, 4 kept and 4 reflected.
  const uint32_t w = 2, h = 5;
  // Row y holds grey 10 * (y + 1) in every byte; the fifth row, grey 50, must appear nowhere
  // because only four rows are kept.
  std::vector<uint8_t> source(w * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t i = 0; i < w * 3; ++i) source[y * w * 3 + i] = static_cast<uint8_t>(10 * (y + 1));
  // The target holds exactly 4 kept and 4 reflected rows and starts at 0xAA, so any checked byte
  // left unwritten fails.
  std::vector<uint8_t> target(w * 8 * 3, 0xAA);
  ASSERT_TRUE(AddReflection(source.data(), w, h, 3, w * 3, target.data(), w * 3, 4, 4, 0.0, 1.0, 0x0000FF, 0, 0,
                            0, 0));
  auto at = [&](uint32_t y, uint32_t channel) { return int(target[y * w * 3 + channel]); };
  for (uint32_t y = 0; y < 4; ++y) EXPECT_EQ(at(y, 0), 10 * int(y + 1));
  // Row 4 + y shows kept row 3 - y blended toward red (255, 0, 0) by y/4.
  const int masks[4] = {0, 63, 127, 191};
  for (uint32_t y = 0; y < 4; ++y) {
    const int pixel = 10 * int(4 - y);
    // For y = 1 the mirrored grey is 30 with mask 63, so (255 * 63 + 30 * 192) / 255 = 21825 / 255
    // = 85 in integer division.
    EXPECT_EQ(at(4 + y, 0), (255 * masks[y] + pixel * (255 - masks[y])) / 255) << y;
    EXPECT_EQ(at(4 + y, 1), pixel * (255 - masks[y]) / 255) << y;
  }
}

TEST(Reflection, ScalesAndKeepsTheFourthByte) {
  const uint32_t w = 1, h = 4;
  std::vector<uint8_t> source = {0, 0, 0, 9, 100, 100, 100, 9, 200, 200, 200, 9, 250, 250, 250, 9};
  std::vector<uint8_t> target(w * 6 * 4, 0);
  ASSERT_TRUE(AddReflection(source.data(), w, h, 4, 4, target.data(), 4, 4, 2, 0.0, 100.0, 0, 0, 0, 0, 0));
  // Two reflection rows from four: between rows 3 and 2, then rows 1 and 0,
  // nearly unfaded with a far end.
  EXPECT_NEAR(target[4 * 4], 225, 2);
  EXPECT_NEAR(target[5 * 4], 50, 2);
  EXPECT_EQ(target[4 * 4 + 3], 9);
}

TEST(Reflection, RefusedArgumentsLeaveTheTargetAlone) {
  // Each refused call changes one argument from keep 3, reflect 2, source stride 9: keep 5 asks
  // for more rows than the source's 4, then keep 0, then reflect 0, then a stride of 8 that is
  // shorter than 3 pixels of 3 bytes.
  std::vector<uint8_t> source(3 * 4 * 3, 1), target(3 * 10 * 3, 7);
  EXPECT_FALSE(AddReflection(source.data(), 3, 4, 3, 9, target.data(), 9, 5, 2, 0.25, 0.75, 0, 1, 0, 0, 0));
  EXPECT_FALSE(AddReflection(source.data(), 3, 4, 3, 9, target.data(), 9, 0, 2, 0.25, 0.75, 0, 1, 0, 0, 0));
  EXPECT_FALSE(AddReflection(source.data(), 3, 4, 3, 9, target.data(), 9, 3, 0, 0.25, 0.75, 0, 1, 0, 0, 0));
  EXPECT_FALSE(AddReflection(source.data(), 3, 4, 3, 8, target.data(), 9, 3, 2, 0.25, 0.75, 0, 1, 0, 0, 0));
  for (uint8_t v : target) ASSERT_EQ(v, 7);
}

TEST(Reflection, BlurOnlyWithItsFlag) {
  std::vector<uint8_t> source(8 * 8 * 3);
  // Because the width of 8 is even, pixel index parity equals column parity, so channel 0
  // alternates 0 and 255 along every row and the stripes run vertically.
  for (size_t i = 0; i < source.size(); i += 3) source[i] = (i / 3) % 2 ? 255 : 0;  // red stripes
  std::vector<uint8_t> plain(8 * 16 * 3), blurred(8 * 16 * 3);
  ASSERT_TRUE(AddReflection(source.data(), 8, 8, 3, 24, plain.data(), 24, 8, 8, 0, 100, 0, 0, 2.0, 0, 0));
  ASSERT_TRUE(AddReflection(source.data(), 8, 8, 3, 24, blurred.data(), 24, 8, 8, 0, 100, 0, 0, 2.0, 0,
                            kReflectionBlur));
  EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + 8 * 8 * 3),
            std::vector<uint8_t>(blurred.begin(), blurred.begin() + 8 * 8 * 3));
  EXPECT_NE(plain, blurred);
  // Byte 8 * 24 is channel 0 of the first pixel of row 8, which is the first reflection row, and
  // +3 is its right neighbour; the unblurred stripes keep a gap above 200, and the blurred ones
  // fall below 60.
  EXPECT_GT(std::abs(int(plain[8 * 24]) - int(plain[8 * 24 + 3])), 200);
  EXPECT_LT(std::abs(int(blurred[8 * 24]) - int(blurred[8 * 24 + 3])), 60);
}

}  // namespace
