// Stand-ins for the Windows drawing objects the image object exchanges
// pixels with: a device-dependent bitmap, a device context (a drawing
// surface of its own) and a logical palette, plus packed device-independent
// bitmaps (DIBs), the clipboard's image form.
//
// Devices here are true-colour: bitmaps and surfaces hold 0x00RRGGBB
// pixels, rows top-down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  bool Valid() const { return width && height && pixels.size() == size_t{width} * height; }
};

struct DeviceContext {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  // A surface of the given size, filled with black.
  static DeviceContext Create(uint32_t width, uint32_t height);
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

struct GdiPaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

struct GdiPalette {
  uint16_t version = 0;
  std::vector<GdiPaletteEntry> entries;
};

// An image as the kit's drawing functions take it: rows of 1, 8 (with a
// palette), 24 (RGB) or 32 (RGBA) bits.
struct ImageRows {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;
  size_t stride = 0;
  const PaletteEntry* palette = nullptr;
  uint32_t paletteSize = 0;
};

}  // namespace pvl::imaging

// Size of the packed DIB of an image: header, palette (2^bits entries for 1
// and 8 bits) and rows padded to 4 bytes; 0 for an unusable image.
size_t IS40_GetDIBSize(const pvl::imaging::ImageRows& image);
// Writes the packed DIB (rows bottom-up; 24 bits as BGR, 32 as BGRA).
bool IS40_WriteDIB(const pvl::imaging::ImageRows& image, uint8_t* out, size_t size);

// Makes a bitmap from 24-bit RGB rows (the first way) or from a packed DIB
// of 1, 8, 24 or 32 bits (the second). False (last error 23 or 35) when the
// input cannot be used.
bool IS40_RGBToBitmap(const pvl::imaging::ImageRows& rgb, pvl::imaging::Bitmap& bitmap);
bool IS40_DIBToBitmap(const uint8_t* dib, size_t size, pvl::imaging::Bitmap& bitmap);

// Copies a rectangle of a surface or bitmap into 24-bit RGB rows of
// rect's size; parts outside the source are black.
bool IS40_SurfaceToRGB(const uint32_t* pixels, uint32_t width, uint32_t height,
                       const pvl::imaging::Rect& rect, uint8_t* rgb);

// Draws an image onto a surface at (x, y), clipped; or stretched into rect
// (nearest pixel). 32-bit images are blended by their alpha.
bool IS40_DrawImageOnDC(pvl::imaging::DeviceContext& dc, const pvl::imaging::ImageRows& image,
                        int32_t x, int32_t y);
bool IS40_StretchImageOnDC(pvl::imaging::DeviceContext& dc, const pvl::imaging::ImageRows& image,
                           const pvl::imaging::Rect& rect);
