// PNG reading and writing on libpng: palette, grey, alpha, tRNS, pHYs,
// gAMA, tIME and texts (carried per thread from a read to the next write).
#pragma once

#include <cstdint>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"

// PNG colour types.
enum : int32_t { kPngGrey = 0, kPngRGB = 2, kPngPalette = 3, kPngGreyAlpha = 4, kPngRGBA = 6 };
// Flag of IS40_WritePNG: write a tRNS chunk from the palette's fourth bytes.
constexpr uint32_t kPngWriteTransparency = 2;

// Header facts: bit depth per channel, colour type and the pHYs density
// (unit 0 aspect only, 1 per metre; 0/0/0 without pHYs).
bool IS40_GetPNGDims(pvl::imaging::Source& source, uint32_t& width, uint32_t& height,
                     uint32_t& bitDepth, int32_t& colourType, pvl::imaging::Density* density);

// Decodes at bitsPerPixel 32, 24, 8 or 1. For 8 and 1 the palette is filled
// when given (palette images: the file's palette with tRNS alpha in the
// fourth byte; grey images: a grey ramp). The file's texts become the
// thread's PNG input texts, within one budget for the file (png_texts.h).
pvl::imaging::GlobalBlock IS40_ReadPNG(pvl::imaging::Source& source, uint32_t& width,
                                       uint32_t& height, uint32_t bitsPerPixel,
                                       pvl::imaging::PaletteEntry* palette);

// The palette an 8- or 1-bit read gives, and its size.
bool IS40_GetPNGPalette(pvl::imaging::Source& source, uint32_t& paletteSize,
                        pvl::imaging::PaletteEntry* palette);

// Writes one image. colourType 2 takes RGB rows, 6 RGBA rows, 3 palette
// indices packed at bitDepth (1, 2, 4 or 8), 0 grey at bitDepth. A gAMA
// chunk is written for gamma > 0, pHYs when density is not 0, a tIME chunk
// with the current UTC time, and the thread's PNG output texts.
int32_t IS40_WritePNG(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t bitDepth, size_t rowBytes, uint32_t paletteSize,
                      const pvl::imaging::PaletteEntry* palette, int32_t colourType, double gamma,
                      const pvl::imaging::Density& density, uint32_t flags);

void IS40_ClearPNGOutputText();
void IS40_AddPNGOutputText(const std::string& key, const std::string& text);
// The last read's texts become the next write's; the read keeps none (a
// file's texts may take up to 32 MiB, held once).
void IS40_MovePNGInputMetadataToOutputMetadata();

// Packs one byte per pixel (values below 16) to two pixels a byte, first in
// the high half; rows of (width + 1) / 2 bytes.
void IS40_Pack8BitBuffer(const uint8_t* in, uint32_t width, uint32_t height, size_t inRowBytes,
                         uint8_t* out);
