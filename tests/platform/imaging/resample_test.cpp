/*
 * Checks whole-image resampling and row-by-row resampling against known results at 8, 24 and 32
 * bits. The tests cover constant images, exact means under integer reduction, partial-pixel
 * weights, order under enlarging, reduction to one pixel, refused arguments and the kernels'
 * values. One test also requires that feeding rows through a RowReader gives the same bytes as
 * resampling the whole image.
 */
#include "platform/imaging/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>


namespace pvl::imaging {
namespace {

// Owns a pixel buffer of RowBytes(w, bits) bytes a row, so its rows have the length the library
// computes, and wraps it through WholeImage as a writable or read-only view.
struct Image {
  uint32_t w, h, bits;
  std::vector<uint8_t> px;
  Image(uint32_t w_, uint32_t h_, uint32_t bits_, uint8_t fill = 0)
      : w(w_), h(h_), bits(bits_), px(RowBytes(w_, bits_) * h_, fill) {}
  PixelView view() { return WholeImage(px.data(), w, h, bits); }
  ConstPixelView cview() const { return WholeImage(px.data(), w, h, bits); }
};

// Output can only stay exactly 173 if each output pixel's weights sum to one and rounding gives
// back the input, even for kernels with negative lobes.
TEST(Resample, ConstantImageStaysConstantForEveryMethodAndSize) {
  // The sizes mix reduction, enlargement, one axis of each, a single pixel and the source's own
  // size.
  const std::pair<uint32_t, uint32_t> sizes[] = {{7, 5}, {40, 31}, {3, 90}, {1, 1}, {13, 13}};
  for (uint32_t bits : {8u, 24u, 32u}) {
    Image src(13, 13, bits, 173);
    for (int method = 0; method <= kResampleMethodLast; ++method) {
      for (auto [w, h] : sizes) {
        Image dst(w, h, bits, 0);
        ASSERT_EQ(ResampleChannels(src.cview(), dst.view(), method), kErrOk);
        for (uint8_t v : dst.px) ASSERT_EQ(v, 173) << "method " << method << " bits " << bits << " " << w << "x" << h;
      }
    }
  }
}

TEST(Resample, IntegerReductionOfCheckerboardGivesExactMean) {
  // 2 x 2 cells of 10 and 250 reduced by 2 (box) and by 4 (box, block and area average).
  Image src(16, 8, 24);
  // With (x + y) % 2 every aligned 2 x 2 or 4 x 4 block holds as many 10s as 250s, so each block's
  // mean is exactly 130.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) src.px[(y * 16 + x) * 3 + c] = ((x + y) % 2) ? 250 : 10;
  for (int method : {kResampleBox, kResampleBlockAverage, kResampleAreaAverage}) {
    for (uint32_t factor : {2u, 4u}) {
      Image dst(16 / factor, 8 / factor, 24);
      ASSERT_EQ(ResampleChannels(src.cview(), dst.view(), method), kErrOk);
      for (uint8_t v : dst.px) ASSERT_EQ(v, 130) << "method " << method << " factor " << factor;
    }
  }
}

TEST(Resample, AreaAverageWeighsPartialPixels) {
  // Three pixels into two: the middle pixel counts half for each output.
  Image src(3, 1, 8);
  src.px = {0, 100, 200};
  Image dst(2, 1, 8);
  // 200 / 1.5 + 100 / 3 = 166.67 gives 167, so the result is rounded to nearest, not truncated.
  ASSERT_EQ(ResampleChannels(src.cview(), dst.view(), kResampleAreaAverage), kErrOk);
  EXPECT_EQ(dst.px[0], 33);   // (0 + 100 / 2) / 1.5
  EXPECT_EQ(dst.px[1], 167);  // (100 / 2 + 200) / 1.5
}

TEST(Resample, EnlargingKeepsOrderAndEdges) {
  // A left-to-right ramp stays a ramp under every method; nearest copies pixels.
  Image src(4, 1, 8);
  src.px = {0, 80, 160, 240};
  for (int method = 0; method <= kResampleMethodLast; ++method) {
    Image dst(16, 3, 8);
    ASSERT_EQ(ResampleChannels(src.cview(), dst.view(), method), kErrOk);
    // A rising ramp must stay rising from the first output pixel to the last.
    EXPECT_LT(dst.px[0], dst.px[15]) << method;
    EXPECT_EQ(dst.px[0], dst.px[16]) << method;  // rows of a one-row source are equal
  }
  Image dst(8, 1, 8);
  ASSERT_EQ(ResampleChannels(src.cview(), dst.view(), kResampleNearest), kErrOk);
  // Doubling the width repeats each source value twice; for example, outputs 0 and 1 both take 0.
  EXPECT_EQ(dst.px, (std::vector<uint8_t>{0, 0, 80, 80, 160, 160, 240, 240}));
}

TEST(Resample, ExtremeReductionAveragesEveryPixel) {
  // 40000 pixels into one: every source pixel must count, not only a few.
  Image src(40000, 1, 8);
  // Half the pixels are 0 and half are 200, so the true mean is 100.
  for (uint32_t x = 0; x < 40000; ++x) src.px[x] = x < 20000 ? 0 : 200;
  for (int method : {kResampleBox, kResampleLanczos, kResampleAreaAverage}) {
    Image dst(1, 1, 8);
    ASSERT_EQ(ResampleChannels(src.cview(), dst.view(), method), kErrOk);
    // A filter that sampled only a few source pixels near the centre would give about 0 or 200,
    // not 100.
    EXPECT_NEAR(dst.px[0], 100, 2) << method;
  }
}

TEST(Resample, RefusesBadArguments) {
  Image src(4, 4, 24, 1), dst(2, 2, 24), dst8(2, 2, 8), dst1(2, 2, 1);
  // Method ids 19 and -1 are refused.
  EXPECT_EQ(ResampleChannels(src.cview(), dst.view(), 19), kErrBadParam);
  EXPECT_EQ(ResampleChannels(src.cview(), dst.view(), -1), kErrBadParam);
  // A 24-bit source into an 8-bit target is refused.
  EXPECT_EQ(ResampleChannels(src.cview(), dst8.view(), 0), kErrBadParam);
  // A default-constructed view is refused.
  EXPECT_EQ(ResampleChannels(ConstPixelView{}, dst.view(), 0), kErrBadParam);
  Image src1(4, 4, 1);
  // 1-bit images are refused even when both sides match.
  EXPECT_EQ(ResampleChannels(src1.cview(), dst1.view(), 0), kErrBadParam);
}

// Hands out an image's rows in order and counts them; fails at row
// `fail_at` with the error given.
class ImageRows final : public RowReader {
 public:
  // UINT32_MAX as fail_at never matches a real row, so the default reader never fails.
  ImageRows(const Image& image, uint32_t fail_at = UINT32_MAX) : image_(image), fail_at_(fail_at) {}
  bool ReadRow(uint8_t* row) override {
    // The failure happens before any copy, so row fail_at is never handed out and next_ does not
    // advance.
    if (next_ == fail_at_) {
      // Sets the library's last error before failing; the test below expects ResampleRows to
      // return this same code.
      SetLastError(kErrBadJPG);
      return false;
    }
    const ConstPixelView v = image_.cview();
    // Copies the view's stride, the full stored row length, as ResampleRows expects.
    std::copy_n(v.row(next_), v.stride, row);
    ++next_;
    return true;
  }
  uint32_t read() const { return next_; }

 private:
  const Image& image_;
  uint32_t fail_at_;
  uint32_t next_ = 0;
};

TEST(Resample, RowByRowGivesTheWholeImageResultForEveryMethod) {
  // Each pair is a source size and a target size, mixing reduction, enlargement, one axis of each,
  // a tall strip and a reduction to one pixel.
  const std::pair<uint32_t, uint32_t> changes[][2] = {
      {{97, 61}, {13, 8}}, {{61, 97}, {60, 11}}, {{5, 300}, {4, 7}}, {{40, 31}, {55, 47}}, {{9, 9}, {1, 1}}};
  for (uint32_t bits : {8u, 24u, 32u})
    for (const auto& c : changes) {
      Image src(c[0].first, c[0].second, bits);
      uint32_t state = bits + c[0].first;
      // A linear congruential step, seeded from the depth and the width, fills the source; only
      // each state's top byte is kept.
      for (uint8_t& v : src.px) v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
      for (int method = 0; method <= kResampleMethodLast; ++method) {
        Image whole(c[1].first, c[1].second, bits), rows(c[1].first, c[1].second, bits);
        ASSERT_EQ(ResampleChannels(src.cview(), whole.view(), method), kErrOk);
        ImageRows reader(src);
        ASSERT_EQ(ResampleRows(reader, src.w, src.h, bits, rows.view(), method), kErrOk);
        // The row-by-row result must equal the whole-image result byte for byte, not merely come
        // close.
        EXPECT_EQ(whole.px, rows.px) << "method " << method << " bits " << bits << " from " << src.w << "x" << src.h;
        EXPECT_EQ(reader.read(), src.h);  // also the rows below the filter's last
      }
    }
}

TEST(Resample, RowByRowStopsWithTheReadersError) {
  Image src(50, 40, 24, 9), dst(10, 8, 24);
  // Failing rows cover the first row, an early row and the last of 40.
  for (const uint32_t fail_at : {0u, 3u, 39u}) {
    ImageRows reader(src, fail_at);
    // The reader's own error code must come back, not a generic one.
    EXPECT_EQ(ResampleRows(reader, src.w, src.h, 24, dst.view(), kResampleBSpline2), kErrBadJPG) << fail_at;
  }
  ImageRows reader(src);
  EXPECT_EQ(ResampleRows(reader, src.w, src.h, 24, dst.view(), 19), kErrBadParam);
  // An 8-bit depth given with a 24-bit target is refused before any row is read.
  EXPECT_EQ(ResampleRows(reader, src.w, src.h, 8, dst.view(), 0), kErrBadParam);
}

TEST(Resample, KernelsMatchTheirDefinitions) {
  // The box is half-open: +0.5 counts and -0.5 does not, so a sample on a boundary falls in one
  // window only.
  EXPECT_DOUBLE_EQ(ResampleFilterKernel(kResampleBox, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(ResampleFilterKernel(kResampleBox, -0.5), 0.0);
  // Hermite is 2|x|^3 - 3|x|^2 + 1; at 0.5 that is 0.25 - 0.75 + 1 = 0.5.
  EXPECT_DOUBLE_EQ(ResampleFilterKernel(kResampleHermite, 0.5), 0.5);
  EXPECT_NEAR(ResampleFilterKernel(kResampleBSpline, 0.0), 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(ResampleFilterKernel(kResampleCatmullRom, 1.0), 0.0, 1e-12);
  // sinc(1.5) * sinc(1.5 / 3) = -0.2122 * 0.6366, about -0.1351, which matches a three-lobe
  // Lanczos.
  EXPECT_NEAR(ResampleFilterKernel(kResampleLanczos, 1.5), -0.1350949, 1e-6);
  EXPECT_NEAR(ResampleFilterKernel(kResampleMitchell, 0.0), 8.0 / 9.0, 1e-12);
  EXPECT_DOUBLE_EQ(ResampleFilterKernel(kResampleSinc, 4.0), 0.0);
  EXPECT_DOUBLE_EQ(ResampleFilterRadius(kResampleGaussian), 1.25);
  EXPECT_DOUBLE_EQ(ResampleFilterRadius(kResampleSinc), 4.0);
}

}  // namespace
}  // namespace pvl::imaging
