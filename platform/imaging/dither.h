// Floyd-Steinberg error diffusion onto a given palette.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/kit_types.h"
#include "platform/imaging/palette_match.h"
#include "platform/imaging/pixel_view.h"

// Maps red, green, blue pixels to the first palette_size entries of the
// palette (at least 2) with Floyd-Steinberg dithering.
bool IS40_RGBTo8BitDithered(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* indices,
                            const pvl::imaging::PaletteEntry* palette, uint32_t palette_size);

namespace pvl::imaging {

// Dithers a 24-bit view into palette indices (out rows `out_stride` apart).
// Rows are walked in alternating directions so the error does not drift
// one way; the error of each pixel goes 7/16 ahead, 3/16, 5/16 and 1/16 to
// the next row.
void FloydSteinbergDither(ConstPixelView rgb, uint8_t* out, size_t out_stride, PaletteMatcher& matcher);

}  // namespace pvl::imaging
