// GIF reading and writing on giflib (first image, transparent index).
#pragma once

#include <cstdint>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"

// Logical screen size, bits per pixel of the colour table and the palette
// (the global table, else the first image's), fourth bytes 255.
bool IS40_GetGIFDims(pvl::imaging::Source& source, uint32_t& width, uint32_t& height,
                     uint32_t& bitsPerPixel, pvl::imaging::PaletteEntry* palette);

// Decodes the first image onto the logical screen (background index where
// the image does not cover it) as 8-bit indices, or at 24/32 bits (32: the
// transparent index gets alpha 0). transparentIndex gets the graphics
// control extension's index or -1.
pvl::imaging::GlobalBlock IS40_ReadGIF(pvl::imaging::Source& source, uint32_t& width,
                                       uint32_t& height, uint32_t bitsPerPixel,
                                       pvl::imaging::PaletteEntry* palette,
                                       int32_t& transparentIndex);

// Writes 8-bit indices with a colour table of 2^bitsPerPixel entries;
// transparentIndex -1 for none. interlaced: 0 or 1.
int32_t IS40_WriteGIF(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                      uint32_t height, size_t rowBytes, uint32_t interlaced,
                      int32_t transparentIndex, uint32_t bitsPerPixel,
                      const pvl::imaging::PaletteEntry* palette);
