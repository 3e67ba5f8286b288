/*
 * Applies pixel effects to interleaved images with at least three bytes per pixel: a contrast mask
 * and a reflection, both built on a separable Gaussian blur of a single byte plane.
 * ContrastMaskImage blurs a luminance plane and mixes each colour channel against its inverse.
 * AddReflection copies the kept rows, then appends a flipped, resampled and tinted copy below
 * them, optionally blurred channel by channel. Each successful effect call adds one to a
 * per-thread counter, which ClearDrawingObjects and ShutdownEffects reset to zero.
 */
#include "platform/effects/effects_kit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

thread_local uint32_t t_drawingObjects = 0;

// Both effects read channels 0 to 2, so fewer than three bytes per pixel is refused, and a row's
// used bytes must fit within the stride.
bool RowsFit(uint32_t width, uint32_t bytesPerPixel, size_t rowBytes) {
  return bytesPerPixel >= 3 && static_cast<size_t>(width) * bytesPerPixel <= rowBytes;
}

}  // namespace

void ClearDrawingObjects() { t_drawingObjects = 0; }
void ShutdownEffects() { t_drawingObjects = 0; }
uint32_t GetDrawingObjectCount() { return t_drawingObjects; }

namespace pvl::effects {

// Blurs a tightly packed plane (stride equals width) in place; the radius is ceil(3 sigma) with a
// minimum of 1, so sigma 1.2 gives radius 4 and a 9-tap kernel normalised to sum 1. A non-positive
// sigma or an empty plane leaves the plane unchanged.
void GaussianBlurPlane(uint8_t* plane, uint32_t width, uint32_t height, double sigma) {
  if (sigma <= 0 || width == 0 || height == 0) return;
  const int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
  std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += kernel[static_cast<size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
  for (double& k : kernel) k /= sum;
  // Separable: rows, then columns; edges repeat the border pixel.
  std::vector<double> line(std::max(width, height));
  // Holds the current row or column so that each pass reads unmodified input while writing its
  // results back into the plane.
  std::vector<uint8_t> copy(std::max(width, height));
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = plane + static_cast<size_t>(y) * width;
    std::copy(row, row + width, copy.begin());
    for (uint32_t x = 0; x < width; ++x) {
      double v = 0;
      for (int i = -radius; i <= radius; ++i) {
        const int64_t sx = std::clamp<int64_t>(static_cast<int64_t>(x) + i, 0, width - 1);
        v += kernel[static_cast<size_t>(i + radius)] * copy[static_cast<size_t>(sx)];
      }
      row[x] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
  }
  for (uint32_t x = 0; x < width; ++x) {
    for (uint32_t y = 0; y < height; ++y) copy[y] = plane[static_cast<size_t>(y) * width + x];
    for (uint32_t y = 0; y < height; ++y) {
      double v = 0;
      for (int i = -radius; i <= radius; ++i) {
        const int64_t sy = std::clamp<int64_t>(static_cast<int64_t>(y) + i, 0, height - 1);
        v += kernel[static_cast<size_t>(i + radius)] * copy[static_cast<size_t>(sy)];
      }
      plane[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
  }
}

// Returns 0 for rows before start, 255 from end on, and a ramp between them: rampType 1 is an
// S-curve, 2 a quarter sine, anything else linear. Example: rows 10, startFraction 0, endFraction
// 0.5 gives end 5; for y 2 the linear t is 0.4, giving 102.
uint8_t ReflectionMaskByte(uint32_t y, uint32_t rows, double startFraction, double endFraction,
                           int32_t rampType) {
  const double start = -static_cast<double>(rows) * startFraction;
  const double end = static_cast<double>(rows) * endFraction;
  double value;
  if (y < start) {
    value = 0;
  } else if (y >= end || end <= start) {
    value = 1;
  } else {
    const double t = (y - start) / (end - start);
    if (rampType == 1) value = 0.5 + 0.5 * std::sin(std::numbers::pi * (t - 0.5));
    else if (rampType == 2) value = std::sin(std::numbers::pi * t / 2);
    else value = t;
  }
  return static_cast<uint8_t>(std::clamp(value, 0.0, 1.0) * 255);
}

}  // namespace pvl::effects

// The mode and flags arguments are ignored.
bool ContrastMaskImage(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                       size_t rowBytes, int32_t /*mode*/, double sigma, uint32_t /*flags*/) {
  if (pixels == nullptr || width == 0 || height == 0 || !RowsFit(width, bytesPerPixel, rowBytes)) return false;
  ++t_drawingObjects;
  std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + y * rowBytes;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
      // Integer luminance with weights 299, 587 and 114 per thousand on channels 0, 1 and 2 in
      // stored order.
      grey[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
    }
  }
  pvl::effects::GaussianBlurPlane(grey.data(), width, height, sigma);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + y * rowBytes;
    for (uint32_t x = 0; x < width; ++x) {
      // top is the inverted blurred luminance; m multiplies the channel by it, s screens it, and
      // the channel's own value mixes the two. Example: c 200 and top 55 give m 43, s 212, result
      // 175.
      const int top = 255 - grey[static_cast<size_t>(y) * width + x];
      uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
      for (int i = 0; i < 3; ++i) {
        const int c = p[i];
        const int m = top * c / 255;
        const int s = 255 - (255 - c) * (255 - top) / 255;
        p[i] = static_cast<uint8_t>((m + c * (s - m) / 255) & 0xFF);
      }
    }
  }
  return true;
}

// The target needs room for keptRows plus reflectionRows rows; source rows past keptRows are never
// read, and blurSize is ignored.
bool AddReflection(const uint8_t* source, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                   size_t sourceRowBytes, uint8_t* target, size_t targetRowBytes, uint32_t keptRows,
                   uint32_t reflectionRows, double startFraction, double endFraction, uint32_t colour,
                   int32_t rampType, double blur, int32_t /*blurSize*/, uint32_t flags) {
  if (source == nullptr || target == nullptr || width == 0 || keptRows == 0 || keptRows > height ||
      reflectionRows == 0 || !RowsFit(width, bytesPerPixel, sourceRowBytes) ||
      !RowsFit(width, bytesPerPixel, targetRowBytes))
    return false;
  ++t_drawingObjects;
  const size_t usedBytes = static_cast<size_t>(width) * bytesPerPixel;
  for (uint32_t y = 0; y < keptRows; ++y)
    std::copy(source + y * sourceRowBytes, source + y * sourceRowBytes + usedBytes, target + y * targetRowBytes);

  // Reflection row y shows kept row (kept - 1) - y * kept / rows, taken
  // between the two nearest rows.
  const uint8_t tint[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour >> 16)};
  // Example: 100 kept rows and 50 reflection rows give scale 2; row 0 averages kept rows 99 and 98
  // equally, and row 49 averages rows 1 and 0.
  const double scale = static_cast<double>(keptRows) / reflectionRows;
  for (uint32_t y = 0; y < reflectionRows; ++y) {
    const double fromBottom = std::max(0.0, (y + 0.5) * scale - 0.5);
    const uint32_t near = std::min(static_cast<uint32_t>(fromBottom), keptRows - 1);
    const uint32_t far = std::min(near + 1, keptRows - 1);
    const double weight = fromBottom - near;
    const uint8_t* a = source + (keptRows - 1 - near) * sourceRowBytes;
    const uint8_t* b = source + (keptRows - 1 - far) * sourceRowBytes;
    uint8_t* out = target + (keptRows + y) * targetRowBytes;
    const int mask = pvl::effects::ReflectionMaskByte(y, reflectionRows, startFraction, endFraction, rampType);
    // Channels 0 to 2 move toward the tint as the mask rises, and the colour's low byte tints
    // channel 0; any further channel is copied from the resampled pixel.
    for (size_t i = 0; i < usedBytes; ++i) {
      const size_t channel = i % bytesPerPixel;
      const int pixel = static_cast<int>(std::lround(a[i] * (1 - weight) + b[i] * weight));
      out[i] = channel < 3 ? static_cast<uint8_t>((tint[channel] * mask + pixel * (255 - mask)) / 255)
                           : static_cast<uint8_t>(pixel);
    }
  }
  // Only the reflection rows are blurred, each colour channel gathered into a packed plane and
  // written back, so channels past 2 keep their values.
  if ((flags & kReflectionBlur) != 0 && blur > 0) {
    std::vector<uint8_t> plane(static_cast<size_t>(width) * reflectionRows);
    for (uint32_t channel = 0; channel < 3; ++channel) {
      for (uint32_t y = 0; y < reflectionRows; ++y)
        for (uint32_t x = 0; x < width; ++x)
          plane[static_cast<size_t>(y) * width + x] = target[(keptRows + y) * targetRowBytes + x * bytesPerPixel + channel];
      pvl::effects::GaussianBlurPlane(plane.data(), width, reflectionRows, blur);
      for (uint32_t y = 0; y < reflectionRows; ++y)
        for (uint32_t x = 0; x < width; ++x)
          target[(keptRows + y) * targetRowBytes + x * bytesPerPixel + channel] = plane[static_cast<size_t>(y) * width + x];
    }
  }
  return true;
}
