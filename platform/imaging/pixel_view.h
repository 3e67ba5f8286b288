// Non-owning views of pixel buffers as the pixel operations see them: rows
// top-down, `stride` bytes apart (a whole image has unpadded rows, a view of
// a rectangle keeps the image's stride). Depths 1 (most significant bit
// first), 8 (palette index or grey), 24 (red, green, blue) and 32 (red,
// green, blue, alpha). Palettes are arrays of 4-byte entries: blue, green,
// red and a fourth byte (alpha where it matters).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pvl::imaging {

// Bytes of one unpadded row of `width` pixels at `bits` per pixel; 0 for a
// depth the operations do not know.
constexpr size_t RowBytes(uint32_t width, uint32_t bits) {
  switch (bits) {
    case 1: return (static_cast<size_t>(width) + 7) / 8;
    case 8: return width;
    case 24: return static_cast<size_t>(width) * 3;
    case 32: return static_cast<size_t>(width) * 4;
    default: return 0;
  }
}

struct PixelView {
  uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;
  size_t stride = 0;

  uint8_t* row(uint32_t y) const { return pixels + static_cast<size_t>(y) * stride; }
  bool empty() const { return pixels == nullptr || width == 0 || height == 0; }
};

struct ConstPixelView {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;
  size_t stride = 0;

  ConstPixelView() = default;
  ConstPixelView(const uint8_t* p, uint32_t w, uint32_t h, uint32_t b, size_t s)
      : pixels(p), width(w), height(h), bits(b), stride(s) {}
  ConstPixelView(const PixelView& v)  // NOLINT: a writable view reads as well
      : pixels(v.pixels), width(v.width), height(v.height), bits(v.bits), stride(v.stride) {}

  const uint8_t* row(uint32_t y) const { return pixels + static_cast<size_t>(y) * stride; }
  bool empty() const { return pixels == nullptr || width == 0 || height == 0; }
};

// A view of a whole image with unpadded rows.
inline PixelView WholeImage(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bits) {
  return PixelView{pixels, width, height, bits, RowBytes(width, bits)};
}
inline ConstPixelView WholeImage(const uint8_t* pixels, uint32_t width, uint32_t height,
                                 uint32_t bits) {
  return ConstPixelView{pixels, width, height, bits, RowBytes(width, bits)};
}

// Colours handed to the image object are 0x00BBGGRR.
constexpr uint8_t ColourRed(uint32_t c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t ColourGreen(uint32_t c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t ColourBlue(uint32_t c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
constexpr uint32_t MakeColour(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// 1-bit rows: bit 7 of byte 0 is pixel 0.
inline bool GetBit(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, uint32_t x, bool on) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
  if (on) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
}

}  // namespace pvl::imaging
