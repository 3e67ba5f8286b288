/*
 * Checks that text measuring gives a height per line and widens for a longer line, treats stray
 * bytes as characters and refuses null text, and that drawing inks nothing outside the clip
 * rectangle.
 */
#include "platform/imaging/text_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/imaging/kit_error.h"

namespace pvl::imaging {
namespace {

TEST(TextDraw, MeasuresLinesAndStrayBytes) {
  uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  ASSERT_TRUE(IS40_GetTextLineSize("Line", "Liberation Sans", 20, &w1, &h1));
  ASSERT_TRUE(IS40_GetTextLineSize("Line\nLine two", "Liberation Sans", 20, &w2, &h2));
  // One line measures 20 high at size 20, and two lines measure 40.
  EXPECT_EQ(h1, 20u);
  EXPECT_EQ(h2, 40u);
  EXPECT_GT(w2, w1);
  // A byte that is not UTF-8 stands for its Latin-1 character instead of ending the text.
  uint32_t wa = 0, wb = 0, h = 0;
  ASSERT_TRUE(IS40_GetTextLineSize("caf\xE9!", "DejaVu Sans", 20, &wa, &h));
  ASSERT_TRUE(IS40_GetTextLineSize("caf\xC3\xA9!", "DejaVu Sans", 20, &wb, &h));
  // The lone byte and the two-byte UTF-8 sequence must give the same width.
  EXPECT_EQ(wa, wb);
  EXPECT_FALSE(IS40_GetTextLineSize(nullptr, "DejaVu Sans", 20, &wa, &h));
  EXPECT_EQ(IS40_GetLastError(), kErrBadParam);
}

TEST(TextDraw, ClipsToTheRectangle) {
  std::vector<uint8_t> px(60 * 30 * 3, 255);
  const PixelView view = WholeImage(px.data(), 60, 30, 24);
  // Text at size 28 is far larger than the 20 x 10 clip at the origin, so most of it must be cut
  // away.
  ASSERT_EQ(DrawTextLine(view, "MMMM", "DejaVu Sans", 28, 0, 0, Rect{0, 0, 20, 10}, TextInk{0, 0}), kErrOk);
  int drawn = 0;
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 60; ++x) {
      const bool inked = px[(y * 60 + x) * 3] != 255;
      drawn += inked;
      if (inked) {
        ASSERT_LT(x, 20u);
        ASSERT_LT(y, 10u);
      }
    }
  // Some ink must remain, so clipping must not drop the whole line.
  EXPECT_GT(drawn, 0);
}

}  // namespace
}  // namespace pvl::imaging
