// Laying one image over another: opacity, a transparent colour, alpha.
// The source's top-left corner goes to (x, y) of the destination, which may
// lie outside it; only the overlapping part is touched.
#pragma once

#include <cstdint>

#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// 24 on 24 bits. opacity 0 to 1 (clamped); with transparent_colour and
// tolerance both not -1, source pixels matching the colour within the
// tolerance (the kit's colour comparison) are left out.
int OverlayRgb(ConstPixelView src, PixelView dst, int32_t x, int32_t y, double opacity,
               int64_t transparent_colour = -1, int64_t tolerance = -1);

// 32 on 32 bits: the source is blended over by its alpha times the opacity.
int OverlayRgba(ConstPixelView src, PixelView dst, int32_t x, int32_t y, double opacity);

// 8 on 8 bits: source colours (from its palette), mixed with the
// destination's by the opacity, become the nearest destination entries.
int OverlayIndexed(ConstPixelView src, const PaletteEntry* src_palette, PixelView dst,
                   const PaletteEntry* dst_palette, uint32_t dst_palette_size, int32_t x, int32_t y,
                   double opacity);

// 1 on 1 bit: the source bits are copied.
int OverlayBits(ConstPixelView src, PixelView dst, int32_t x, int32_t y);

// A 32-bit source blended by its alpha over a 24 or 32-bit destination.
int AlphaBlendRgba(ConstPixelView rgba, PixelView dst, int32_t x = 0, int32_t y = 0);

}  // namespace pvl::imaging
