// Images made in memory for the conversion and pixel-operation tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "image/image_object.h"

namespace pvl::test {

// Lets a test set what only loaders set otherwise.
class TestImage : public CImageObject {
 public:
  void SetTransparentIndex(int32_t index) { m_transparentIndex = index; }
  void SetPaletteSize(uint32_t size) { m_paletteSize = size; }
};

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A 24-bit (or 32-bit, alpha 255) image whose pixels come from f(x, y).
inline void MakeRgb(CImageObject& image, uint32_t w, uint32_t h, const std::function<Rgb(uint32_t, uint32_t)>& f,
                    uint32_t bits = 24) {
  image.Allocate(w, h, bits);
  const size_t step = bits / 8;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = image.GetPixels() + (size_t{y} * w + x) * step;
      const Rgb c = f(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      if (step == 4) p[3] = 255;
    }
}

inline void FillRgb(CImageObject& image, uint32_t w, uint32_t h, Rgb c, uint32_t bits = 24) {
  MakeRgb(image, w, h, [c](uint32_t, uint32_t) { return c; }, bits);
}

inline Rgb PixelAt(const CImageObject& image, uint32_t x, uint32_t y) {
  const uint32_t bits = image.GetBitsPerPixel();
  const uint8_t* row = image.GetPixels() + y * image.GetBytesPerRow();
  if (bits == 24 || bits == 32) {
    const uint8_t* p = row + size_t{x} * (bits / 8);
    return Rgb{p[0], p[1], p[2]};
  }
  const uint32_t index = bits == 8 ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1);
  const auto& e = image.GetPalette()[index];
  return Rgb{e.red, e.green, e.blue};
}

inline uint32_t IndexAt(const CImageObject& image, uint32_t x, uint32_t y) {
  const uint8_t* row = image.GetPixels() + y * image.GetBytesPerRow();
  return image.GetBitsPerPixel() == 8 ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1);
}

// An 8-bit grey-ramp image whose indices come from f(x, y).
inline void MakeGrey(CImageObject& image, uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)>& f) {
  image.Allocate(w, h, 8);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    image.GetPalette()[i] = {v, v, v, 255};
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) image.GetPixels()[size_t{y} * w + x] = f(x, y);
}

// A 1-bit image (palette black, white) whose bits come from f(x, y).
inline void MakeBits(CImageObject& image, uint32_t w, uint32_t h, const std::function<bool(uint32_t, uint32_t)>& f) {
  image.Allocate(w, h, 1);
  image.GetPalette()[0] = {0, 0, 0, 0};
  image.GetPalette()[1] = {255, 255, 255, 255};
  std::memset(image.GetPixels(), 0, image.GetBufferSize());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (f(x, y)) image.GetPixels()[y * image.GetBytesPerRow() + (x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
}

}  // namespace pvl::test
