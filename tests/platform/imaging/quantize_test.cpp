/*
 * Checks the colour quantiser from three sides: the RGBA path must reduce thousands of colours to
 * at most 256 entries while keeping each pixel's alpha exactly and staying close in colour, median
 * cut must land one entry near each of several separated clusters, and the RGB path must refuse
 * missing input and report the outcome of each call through the last-error code.
 */
#include "platform/imaging/quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/imaging/kit_error.h"

namespace pvl::imaging {
namespace {

TEST(Quantize, ManyColoursGiveAtMost256EntriesAndKeepAlphaApart) {
  // 128 x 64 colours, left half opaque, right half transparent.
  const uint32_t w = 128, h = 64;
  std::vector<uint8_t> rgba(w * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(y * w + x) * 4];
      // Red steps by 2 across 0..254 and green by 4 across 0..252, so the picture holds far more
      // than 256 distinct colours and the quantiser has to merge them.
      p[0] = static_cast<uint8_t>(x * 2);
      p[1] = static_cast<uint8_t>(y * 4);
      p[2] = static_cast<uint8_t>((x + y) % 256);
      // Alpha is only ever 255 or 0, split at column 64.
      p[3] = x < w / 2 ? 255 : 0;
    }
  std::vector<uint8_t> indices(w * h);
  PaletteEntry palette[256];
  uint32_t size = 0;
  ASSERT_TRUE(IS40_QuantizeRGBATo8Bit(rgba.data(), w, h, indices.data(), palette, &size));
  // More than 200 entries guards against a result that collapses most pixels onto a few colours.
  EXPECT_GT(size, 200u);
  EXPECT_LE(size, 256u);
  double error = 0;
  for (uint32_t i = 0; i < w * h; ++i) {
    const PaletteEntry& e = palette[indices[i]];
    ASSERT_LT(indices[i], size);
    // Alpha must match exactly, so no entry may be shared by an opaque and a transparent pixel.
    EXPECT_EQ(e.fourth, rgba[i * 4 + 3]) << i;
    error += std::abs(e.red - rgba[i * 4]) + std::abs(e.green - rgba[i * 4 + 1]) + std::abs(e.blue - rgba[i * 4 + 2]);
  }
  // The mean absolute error per channel over 128 * 64 * 3 = 24576 samples must stay under 8 of
  // 255.
  EXPECT_LT(error / (w * h * 3), 8.0);
}

TEST(Quantize, MedianCutSplitsDistinctClustersApart) {
  // Four well separated colours with noise become four entries near them.
  std::vector<uint8_t> rgb;
  const int centres[4][3] = {{20, 20, 20}, {230, 30, 30}, {30, 220, 40}, {200, 200, 210}};
  for (int i = 0; i < 4000; ++i) {
    const int* c = centres[i % 4];
    // The noise (i * 7 + k * 3) % 9 - 4 lies in -4..4, so every value stays within 16..234 and
    // cannot wrap in the uint8_t cast.
    for (int k = 0; k < 3; ++k) rgb.push_back(static_cast<uint8_t>(c[k] + (i * 7 + k * 3) % 9 - 4));
  }
  PaletteEntry palette[4];
  ASSERT_EQ(MedianCutPalette(rgb.data(), 4000, 3, 4, palette), 4u);
  for (const auto& c : centres) {
    // Starts above any possible summed distance, which is at most 3 * 255.
    int best = 1 << 30;
    for (const auto& e : palette)
      best = std::min(best, std::abs(e.red - c[0]) + std::abs(e.green - c[1]) + std::abs(e.blue - c[2]));
    EXPECT_LE(best, 6);
  }
}

TEST(Quantize, RefusesMissingBuffers) {
  PaletteEntry palette[256];
  uint8_t px[3] = {1, 2, 3}, out[1];
  EXPECT_FALSE(IS40_QuantizeRGBTo8Bit(nullptr, 1, 1, out, palette));
  EXPECT_FALSE(IS40_QuantizeRGBTo8Bit(px, 0, 1, out, palette));
  // A failing call leaves code 5; the valid 1 x 1 call below resets it to 0, so the code reflects
  // only the latest call.
  EXPECT_EQ(IS40_GetLastError(), 5);
  EXPECT_TRUE(IS40_QuantizeRGBTo8Bit(px, 1, 1, out, palette));
  EXPECT_EQ(IS40_GetLastError(), 0);
}

}  // namespace
}  // namespace pvl::imaging
