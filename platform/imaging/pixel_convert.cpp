/*
 * Converts whole unpadded images between palette-index, RGB, RGBA and grey layouts, and 1-bit rows
 * to and from one byte per pixel. Each IS40_ function first checks its buffers and size through
 * Usable, which records a bad-parameter result, then loops over width*height pixels and reports
 * success through Done, so every call leaves its outcome as the thread's last error.
 */
#include "platform/imaging/pixel_convert.h"

#include <cstring>

#include "platform/imaging/pixel_view.h"

namespace {

using pvl::imaging::kErrBadParam;
using pvl::imaging::kErrOk;
using pvl::imaging::KitResult;

// Both pointers must be non-null and both dimensions non-zero; otherwise bad parameter is recorded
// and false returned.
bool Usable(const void* a, const void* b, uint32_t width, uint32_t height) {
  if (a == nullptr || b == nullptr || width == 0 || height == 0) {
    KitResult(kErrBadParam);
    return false;
  }
  return true;
}

bool Done() {
  KitResult(kErrOk);
  return true;
}

}  // namespace

bool IS40_8BitToRGB(const uint8_t* src, uint32_t width, uint32_t height,
                    const pvl::imaging::PaletteEntry* palette, uint8_t* rgb) {
  // A second Usable call checks the palette; it must hold 256 entries, since any index 0..255 is
  // looked up.
  if (!Usable(src, rgb, width, height) || !Usable(palette, rgb, width, height)) return false;
  // Packing red, green, blue into a table lets each pixel take one 3-byte memcpy.
  uint8_t table[256][3];
  for (int i = 0; i < 256; ++i) {
    table[i][0] = palette[i].red;
    table[i][1] = palette[i].green;
    table[i][2] = palette[i].blue;
  }
  // Multiplying in size_t keeps 65536 by 65536 pixels from wrapping as it would in uint32_t.
  const size_t n = size_t{width} * height;
  for (size_t i = 0; i < n; ++i) std::memcpy(rgb + i * 3, table[src[i]], 3);
  return Done();
}

bool IS40_8BitToRGBA(const uint8_t* src, uint32_t width, uint32_t height,
                     const pvl::imaging::PaletteEntry* palette, uint8_t* rgba) {
  if (!Usable(src, rgba, width, height) || !Usable(palette, rgba, width, height)) return false;
  const size_t n = size_t{width} * height;
  for (size_t i = 0; i < n; ++i) {
    const pvl::imaging::PaletteEntry& e = palette[src[i]];
    uint8_t* out = rgba + i * 4;
    out[0] = e.red;
    out[1] = e.green;
    out[2] = e.blue;
    out[3] = e.fourth;
  }
  return Done();
}

bool IS40_RGBToRGBA(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* rgba) {
  if (!Usable(rgb, rgba, width, height)) return false;
  const size_t n = size_t{width} * height;
  for (size_t i = 0; i < n; ++i) {
    rgba[i * 4] = rgb[i * 3];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  return Done();
}

bool IS40_SplitRGBAToRGBPlusA(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* rgb,
                              uint8_t* alpha) {
  if (!Usable(rgba, rgb, width, height)) return false;
  const size_t n = size_t{width} * height;
  for (size_t i = 0; i < n; ++i) {
    rgb[i * 3] = rgba[i * 4];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  if (alpha != nullptr)
    for (size_t i = 0; i < n; ++i) alpha[i] = rgba[i * 4 + 3];
  return Done();
}

bool IS40_ImageToGrayScale8Bit(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* grey) {
  if (!Usable(rgb, grey, width, height)) return false;
  const size_t n = size_t{width} * height;
  for (size_t i = 0; i < n; ++i)
    grey[i] = pvl::imaging::GreyLevel(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  return Done();
}

namespace pvl::imaging {

void UnpackBitsRow(const uint8_t* bits, uint32_t width, uint8_t* bytes) {
  // Pixel x sits in byte x/8 at bit 7-(x%8): x 9 is byte 1, bit 6.
  for (uint32_t x = 0; x < width; ++x) bytes[x] = (bits[x >> 3] >> (7 - (x & 7))) & 1;
}

void PackBitsRow(const uint8_t* bytes, uint32_t width, uint8_t* bits) {
  // The row is zeroed first because the loop only sets bits, which leaves padding past width at 0.
  std::memset(bits, 0, RowBytes(width, 1));
  for (uint32_t x = 0; x < width; ++x)
    if (bytes[x]) bits[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
}

}  // namespace pvl::imaging
