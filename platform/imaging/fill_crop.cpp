/*
 * Writes pixels straight into a PixelView's rows: it fills the whole view, draws a clipped
 * horizontal or vertical line, or copies an in-bounds rectangle into a view of the same depth.
 * Each function first rejects an empty view or one whose row byte count is zero, and returns a kit
 * result code. 1-bit rows go bit by bit through GetBit and SetBit; other depths are handled as
 * bits / 8 bytes per pixel.
 */
#include "platform/imaging/fill_crop.h"

#include <algorithm>
#include <cstring>

namespace pvl::imaging {

PixelValue ValueOfColour(uint32_t colour) {
  PixelValue v;
  v.bytes[0] = RedOf(colour);
  v.bytes[1] = GreenOf(colour);
  v.bytes[2] = BlueOf(colour);
  v.bytes[3] = 255;
  return v;
}

PixelValue ValueOfIndex(uint8_t index) {
  PixelValue v;
  v.bytes[0] = index;
  return v;
}

int FillPixels(PixelView image, PixelValue value) {
  if (image.empty() || RowBytes(image.width, image.bits) == 0) return KitResult(kErrBadParam);
  const size_t n = RowBytes(image.width, image.bits);
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.row(y);
    switch (image.bits) {
      // At 1 bit, any nonzero value sets the whole row to ones.
      case 1: std::memset(row, value.bytes[0] ? 0xFF : 0x00, n); break;
      case 8: std::memset(row, value.bytes[0], n); break;
      default: {
        const size_t b = image.bits / 8;
        // Only the first row is built pixel by pixel; each later row is a byte copy of it.
        if (y == 0) {
          for (size_t i = 0; i < n; i += b) std::memcpy(row + i, value.bytes, b);
        } else {
          std::memcpy(row, image.row(0), n);
        }
      }
    }
  }
  return KitResult(kErrOk);
}

int DrawStraightLine(PixelView image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, PixelValue value) {
  if (image.empty() || RowBytes(image.width, image.bits) == 0) return KitResult(kErrBadParam);
  if (x0 != x1 && y0 != y1) return KitResult(kErrBadParam);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const int32_t w = static_cast<int32_t>(image.width), h = static_cast<int32_t>(image.height);
  // Clipping comes after the swaps, so a line wholly outside the view ends with its start past its
  // end and nothing is drawn. For example, x0 = x1 = -5 gives x0 = 0 and x1 = -5.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, w - 1);
  y1 = std::min(y1, h - 1);
  const size_t b = image.bits / 8;
  for (int32_t y = y0; y <= y1; ++y) {
    uint8_t* row = image.row(static_cast<uint32_t>(y));
    for (int32_t x = x0; x <= x1; ++x) {
      if (image.bits == 1) SetBit(row, static_cast<uint32_t>(x), value.bytes[0] != 0);
      else std::memcpy(row + static_cast<size_t>(x) * b, value.bytes, b);
    }
  }
  return KitResult(kErrOk);
}

int CopyRect(ConstPixelView src, int32_t left, int32_t top, PixelView dst) {
  if (src.empty() || dst.empty() || src.bits != dst.bits || RowBytes(src.width, src.bits) == 0)
    return KitResult(kErrBadParam);
  // The sums are taken in 64 bits so that a large left or width cannot wrap around and slip past
  // the test.
  if (left < 0 || top < 0 || static_cast<uint64_t>(left) + dst.width > src.width ||
      static_cast<uint64_t>(top) + dst.height > src.height)
    return KitResult(kErrBadParam);
  for (uint32_t y = 0; y < dst.height; ++y) {
    const uint8_t* in = src.row(static_cast<uint32_t>(top) + y);
    uint8_t* out = dst.row(y);
    if (src.bits == 1) {
      // A 1-bit rectangle may start partway into a byte, so the output row is cleared and only the
      // set bits are copied across.
      std::memset(out, 0, RowBytes(dst.width, 1));
      for (uint32_t x = 0; x < dst.width; ++x)
        if (GetBit(in, static_cast<uint32_t>(left) + x)) SetBit(out, x, true);
    } else {
      const size_t b = src.bits / 8;
      std::memcpy(out, in + static_cast<size_t>(left) * b, static_cast<size_t>(dst.width) * b);
    }
  }
  return KitResult(kErrOk);
}

}  // namespace pvl::imaging
