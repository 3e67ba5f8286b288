// Conversions between the pixel layouts of whole images with unpadded rows.
// Each returns true on success and leaves the outcome as the thread's last
// kit error (bad parameter for a null buffer or an empty size).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/kit_types.h"

// 8-bit palette indices to red, green, blue from the palette.
bool IS40_8BitToRGB(const uint8_t* src, uint32_t width, uint32_t height,
                    const pvl::imaging::PaletteEntry* palette, uint8_t* rgb);
// 8-bit palette indices to red, green, blue and the entry's fourth byte as alpha.
bool IS40_8BitToRGBA(const uint8_t* src, uint32_t width, uint32_t height,
                     const pvl::imaging::PaletteEntry* palette, uint8_t* rgba);
// Red, green, blue to red, green, blue, alpha 255.
bool IS40_RGBToRGBA(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* rgba);
// Red, green, blue, alpha to red, green, blue and (when alpha is not null) the alphas.
bool IS40_SplitRGBAToRGBPlusA(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* rgb,
                              uint8_t* alpha);
// Red, green, blue to grey levels 0.299 R + 0.587 G + 0.114 B, truncated.
bool IS40_ImageToGrayScale8Bit(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* grey);

namespace pvl::imaging {

// Grey level of a colour, as the grey conversion computes it (exact
// integer arithmetic, so white stays 255 and grey v stays v).
constexpr uint8_t GreyLevel(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((299u * r + 587u * g + 114u * b) / 1000u);
}

// One 1-bit row to one byte per pixel (0 or 1).
void UnpackBitsRow(const uint8_t* bits, uint32_t width, uint8_t* bytes);
// One byte per pixel (non-zero = 1) to a 1-bit row; the padding bits are 0.
void PackBitsRow(const uint8_t* bytes, uint32_t width, uint8_t* bits);

}  // namespace pvl::imaging
