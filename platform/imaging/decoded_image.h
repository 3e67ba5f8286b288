// What a reader decoded, before it is laid out in the depth the caller asked
// for. Readers decode into the form closest to the file and let AdaptDepth
// make the requested depth, so every reader serves every depth.
#pragma once

#include <cstdint>

#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

struct DecodedImage {
  enum Kind { kIndexed, kGrey, kRGB, kRGBA };
  Kind kind = kRGB;
  uint32_t width = 0;
  uint32_t height = 0;
  // Indexed and grey: one byte a pixel; RGB: 3; RGBA: 4; rows unpadded.
  GlobalBlock pixels;
  Palette palette{};
  uint32_t paletteSize = 0;
  // True when the palette's fourth bytes are alpha values (PNG tRNS, GIF
  // transparency); otherwise entries count as opaque.
  bool paletteHasAlpha = false;

  size_t BytesPerPixel() const { return kind == kRGB ? 3 : kind == kRGBA ? 4 : 1; }
  // Allocates pixels for width x height of the kind; false when the size is
  // not allowed or memory cannot be had (kit error set).
  bool Allocate(uint32_t w, uint32_t h, Kind k);
};

// Lays the decoded pixels out at bitsPerPixel (32, 24, 8 or 1) in the image
// object's layout. For 8 and 1 bit the palette (256 entries, zero-filled
// beyond the used ones) and its size are written when the pointers are not
// null. Null with the kit error set when memory cannot be had or the depth
// is not one of the four.
GlobalBlock AdaptDepth(DecodedImage& image, uint32_t bitsPerPixel, PaletteEntry* palette,
                       uint32_t* paletteSize);

// AdaptDepth for a reader's result: the size is reported, and the kit error
// cleared, only when the pixels could be laid out.
GlobalBlock AdaptDecodedImage(DecodedImage& image, uint32_t& width, uint32_t& height, uint32_t bitsPerPixel,
                              PaletteEntry* palette);

// A palette whose entries are opaque (fourth byte 255) grey levels.
void FillGreyRamp(PaletteEntry* palette, uint32_t count);

}  // namespace pvl::imaging
