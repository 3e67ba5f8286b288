// Small synthetic images for the image tests, and a pixel comparison that
// looks through palettes.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "image/image_object.h"

namespace pvl::test {

struct Rgba {
  uint8_t r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Colour of one pixel whatever the depth (alpha 255 below 32 bits).
inline Rgba ColourAt(const CImageObject& image, uint32_t x, uint32_t y) {
  const uint8_t* row = image.GetPixels() + image.GetBytesPerRow() * y;
  switch (image.GetBitsPerPixel()) {
    case 1: {
      const auto& e = image.GetPalette()[(row[x >> 3] >> (7 - (x & 7))) & 1];
      return {e.red, e.green, e.blue, 255};
    }
    case 8: {
      const auto& e = image.GetPalette()[row[x]];
      return {e.red, e.green, e.blue, 255};
    }
    case 24: return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255};
    default: return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
  }
}

// Largest channel difference between two images of one size (-1 when the
// sizes differ).
inline int MaxDifference(const CImageObject& a, const CImageObject& b, bool alpha = false) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return -1;
  int worst = 0;
  for (uint32_t y = 0; y < a.GetHeight(); ++y)
    for (uint32_t x = 0; x < a.GetWidth(); ++x) {
      Rgba p = ColourAt(a, x, y), q = ColourAt(b, x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                        alpha ? std::abs(p.a - q.a) : 0});
    }
  return worst;
}

// A smooth 24-bit picture with some detail.
inline void MakeRgb(CImageObject& image, uint32_t w, uint32_t h) {
  image.Allocate(w, h, 24);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = image.GetPixels() + (size_t{y} * w + x) * 3;
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
    }
}

inline void MakeRgba(CImageObject& image, uint32_t w, uint32_t h) {
  image.Allocate(w, h, 32);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = image.GetPixels() + (size_t{y} * w + x) * 4;
      p[0] = static_cast<uint8_t>(x * 7);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = static_cast<uint8_t>((x * 16 + y) & 0xFF);
    }
}

// 8 bits with `colours` distinct palette entries (the palette size), all
// used.
inline void MakeIndexed(CImageObject& image, uint32_t w, uint32_t h, uint32_t colours) {
  CImageObject::PaletteEntry palette[256];
  for (uint32_t i = 0; i < 256; ++i)
    palette[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i * 7 + 1), 255};
  auto pixels = std::make_unique<uint8_t[]>(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) pixels[size_t{y} * w + x] = static_cast<uint8_t>((x + y * 3) % colours);
  image.AttachBuffer(std::move(pixels), w, h, 8, colours, palette);
}

// 1 bit, palette black and white, a checker of 3-pixel squares.
inline void MakeOneBit(CImageObject& image, uint32_t w, uint32_t h) {
  image.Allocate(w, h, 1);
  image.GetPalette()[0] = {0, 0, 0, 255};
  image.GetPalette()[1] = {255, 255, 255, 255};
  size_t row = image.GetBytesPerRow();
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* r = image.GetPixels() + row * y;
    for (size_t i = 0; i < row; ++i) r[i] = 0;
    for (uint32_t x = 0; x < w; ++x)
      if (((x / 3) + (y / 3)) & 1) r[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

}  // namespace pvl::test
