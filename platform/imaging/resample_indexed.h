// Resampling of 1-bit and palette images, built on the channel resampler.
#pragma once

#include <cstdint>

#include "platform/imaging/kit_types.h"
#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// 1-bit pixels to 8-bit grey levels (the grey of each bit's palette colour).
int ResampleBitsToGrey(ConstPixelView bits, const PaletteEntry* palette, PixelView grey, int method);

// 1-bit pixels to 1-bit pixels: coverage of 1 bits is resampled and an
// output pixel is 1 when its coverage (0 to 255) is at least the threshold.
int ResampleBits(ConstPixelView bits, PixelView dst, int method, int threshold);

// 8-bit palette indices: the palette colours are resampled and matched
// back to the palette (nearest neighbour copies indices).
int ResampleIndexed(ConstPixelView src, const PaletteEntry* palette, uint32_t palette_size, PixelView dst,
                    int method);

}  // namespace pvl::imaging
