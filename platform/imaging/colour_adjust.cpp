/*
 * Changes 24-bit pixels in place. Brightness and contrast, gamma and histogram stretching each
 * fill a 256-entry lookup table and hand it to ApplyTable, which maps every byte of a row whatever
 * its channel. Saturation works pixel by pixel instead, because each new value depends on all
 * three channels. Each entry point checks the view with Check first and returns its code through
 * KitResult.
 */
#include "platform/imaging/colour_adjust.h"

#include <algorithm>
#include <cmath>

#include "platform/imaging/pixel_convert.h"

namespace pvl::imaging {
namespace {

int Check(const PixelView& image) {
  if (image.empty()) return kErrBadParam;
  if (image.bits != 24) return kErrBitDepth;
  return kErrOk;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Applies one table to every channel.
void ApplyTable(const PixelView& image, const uint8_t table[256]) {
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.row(y);
    // Only width * 3 bytes of each row are touched, so any bytes past the pixels at the end of a
    // row keep their values.
    for (size_t i = 0; i < size_t{image.width} * 3; ++i) row[i] = table[row[i]];
  }
}

}  // namespace

int AdjustBrightnessContrastPixels(PixelView image, double brightness, double contrast) {
  if (const int r = Check(image); r != kErrOk) return KitResult(r);
  const double gain = 1.0 + std::clamp(contrast, -100.0, 100.0) / 100.0;
  const double shift = std::clamp(brightness, -100.0, 100.0) / 100.0 * 255.0;
  uint8_t table[256];
  // Contrast 50 gives a gain of 1.5, so v = 200 maps to (72.5 * 1.5) + 127.5 = 236.25, which
  // becomes 236. Brightness 20 would then add a further 51.
  for (int v = 0; v < 256; ++v) table[v] = Clamp((v - 127.5) * gain + 127.5 + shift);
  ApplyTable(image, table);
  return KitResult(kErrOk);
}

int AdjustSaturationPixels(PixelView image, double factor) {
  if (const int r = Check(image); r != kErrOk) return KitResult(r);
  if (!std::isfinite(factor) || factor < 0) return KitResult(kErrBadParam);
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* p = image.row(y);
    for (uint32_t x = 0; x < image.width; ++x, p += 3) {
      // The grey level weights p[0], p[1] and p[2] by 299, 587 and 114 thousandths. A factor of 0
      // sets all three channels to that grey.
      const double grey = (299.0 * p[0] + 587.0 * p[1] + 114.0 * p[2]) / 1000.0;
      for (int c = 0; c < 3; ++c) p[c] = Clamp(grey + (p[c] - grey) * factor);
    }
  }
  return KitResult(kErrOk);
}

int AdjustGammaPixels(PixelView image, double gamma) {
  if (const int r = Check(image); r != kErrOk) return KitResult(r);
  if (!std::isfinite(gamma) || gamma <= 0) return KitResult(kErrBadParam);
  uint8_t table[256];
  // With gamma 2, v = 64 maps to 255 * sqrt(0.251), about 127.8, which becomes 128.
  for (int v = 0; v < 256; ++v) table[v] = Clamp(255.0 * std::pow(v / 255.0, 1.0 / gamma));
  ApplyTable(image, table);
  return KitResult(kErrOk);
}

int StretchHistogramPixels(PixelView image, double low_percent, double high_percent) {
  if (const int r = Check(image); r != kErrOk) return KitResult(r);
  uint64_t histogram[256] = {};
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.row(y);
    for (uint32_t x = 0; x < image.width; ++x, p += 3) ++histogram[GreyLevel(p[0], p[1], p[2])];
  }
  const double total = static_cast<double>(image.width) * image.height;
  const double low_count = total * std::clamp(low_percent, 0.0, 100.0) / 100.0;
  const double high_count = total * std::clamp(high_percent, 0.0, 100.0) / 100.0;
  int low = 0, high = 255;
  // low climbs until the running count of pixels at or below it exceeds low_count. With
  // low_percent 0 it stops at the first level that has any pixels.
  for (double run = 0; low < 255; ++low) {
    run += static_cast<double>(histogram[low]);
    if (run > low_count) break;
  }
  for (double run = 0; high > 0; --high) {
    run += static_cast<double>(histogram[high]);
    if (run > high_count) break;
  }
  // This also covers clip percentages so large that the two ends meet or cross.
  if (high <= low) return KitResult(kErrOk);  // a flat image has nothing to stretch
  uint8_t table[256];
  // With low 20 and high 220, v = 120 maps to 127.5, which becomes 128. Values outside the range
  // clamp to 0 or 255.
  for (int v = 0; v < 256; ++v) table[v] = Clamp((v - low) * 255.0 / (high - low));
  ApplyTable(image, table);
  return KitResult(kErrOk);
}

}  // namespace pvl::imaging
