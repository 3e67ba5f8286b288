// Non-owning views of pixel buffers as the pixel operations see them: rows
// top-down, `stride` bytes apart (a whole image has unpadded rows, a view of
// a rectangle keeps the image's stride). Depths 1 (most significant bit
// first), 8 (palette index or grey), 24 (red, green, blue) and 32 (red,
// green, blue, alpha). Palettes are PaletteEntry arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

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

// Every pixel operation leaves its outcome as the thread's last kit error.
inline int32_t KitResult(int32_t code) {
  SetLastError(code);
  return code;
}

// 1-bit rows: bit 7 of byte 0 is pixel 0.
inline bool GetBit(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, uint32_t x, bool on) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
  if (on) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
}

}  // namespace pvl::imaging
