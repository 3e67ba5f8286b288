// Our colour quantizer: reduces true-colour pixels to at most 256 palette
// colours. An image with few enough colours keeps them exactly; otherwise
// the palette is made by median cut (the box with the largest colour error
// is split at the pixel median of its widest channel, and each final box
// gives the mean of its pixels) and the pixels are mapped to it, RGB with
// Floyd-Steinberg error diffusion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/kit_types.h"

// Red, green, blue pixels to palette indices. `palette` gets 256 entries
// (those past the colours used are black); *used, when not null, the
// number of colours used.
bool IS40_QuantizeRGBTo8Bit(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* indices,
                            pvl::imaging::PaletteEntry* palette, uint32_t* used = nullptr);

// Red, green, blue, alpha pixels to palette indices; each palette entry
// keeps its colours' alpha in the fourth byte. *palette_size gets the
// number of entries used.
bool IS40_QuantizeRGBATo8Bit(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* indices,
                             pvl::imaging::PaletteEntry* palette, uint32_t* palette_size);

namespace pvl::imaging {

// Median-cut palette of `count` pixels of 3 or 4 channels, at most
// max_colours entries; returns the number of entries made.
uint32_t MedianCutPalette(const uint8_t* pixels, size_t count, int channels, uint32_t max_colours,
                          PaletteEntry* palette);

}  // namespace pvl::imaging
