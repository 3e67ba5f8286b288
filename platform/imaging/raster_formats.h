// The kit's own readers and writers of the simple raster formats: BMP, PCX,
// TGA, PSD (merged image), WBMP and the Photo CD base image.
//
// Readers take the whole file as untrusted: every size is checked against
// the data actually present before it is used, and a truncated or damaged
// file gives the format's error code.
#pragma once

#include <cstdint>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"

// ---- BMP (1, 4, 8, 16, 24, 32 bit; RLE4 and RLE8) -------------------------
// density: pixels per metre with unit 1 (0/0/1 when the header has none).
bool IS40_GetBMPDims(pvl::imaging::Source& source, uint32_t& width, uint32_t& height,
                     uint32_t& bitsPerPixel, pvl::imaging::Density* density);
pvl::imaging::GlobalBlock IS40_ReadBMP(pvl::imaging::Source& source, uint32_t& width,
                                       uint32_t& height, uint32_t bitsPerPixel,
                                       pvl::imaging::PaletteEntry* palette);
bool IS40_GetBMPPalette(pvl::imaging::Source& source, uint32_t& paletteSize,
                        pvl::imaging::PaletteEntry* palette);
// Flag of IS40_WriteBMP: 8-bit images are written RLE8-compressed.
constexpr uint32_t kBmpWriteRLE = 1;
// density: pixels per metre (stored truncated).
int32_t IS40_WriteBMP(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t bitsPerPixel, size_t rowBytes, uint32_t colours,
                      const pvl::imaging::PaletteEntry* palette,
                      const pvl::imaging::Density& density, uint32_t flags);

// ---- PCX (1, 4, 8 bit and 24 bit planes) ------------------------------------
// density: the header's dots per inch with unit 2.
bool IS40_GetPCXDims(pvl::imaging::Source& source, uint32_t& width, uint32_t& height,
                     uint32_t& bitsPerPixel, pvl::imaging::Density* density);
pvl::imaging::GlobalBlock IS40_ReadPCX(pvl::imaging::Source& source, uint32_t& width,
                                       uint32_t& height, uint32_t bitsPerPixel,
                                       pvl::imaging::PaletteEntry* palette);
bool IS40_GetPCXPalette(pvl::imaging::Source& source, uint32_t& paletteSize,
                        pvl::imaging::PaletteEntry* palette);
// 24-bit (three planes) or 8-bit with the 256-colour palette; density in
// dots per inch.
int32_t IS40_WritePCX(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t bitsPerPixel, size_t rowBytes,
                      const pvl::imaging::PaletteEntry* palette,
                      const pvl::imaging::Density& density);

// ---- TGA (colour-mapped, true colour, grey; uncompressed and RLE) ---------
bool IS40_GetTGADims(pvl::imaging::Source& source, uint32_t& width, uint32_t& height,
                     uint32_t& bitsPerPixel);
pvl::imaging::GlobalBlock IS40_ReadTGA(pvl::imaging::Source& source, uint32_t& width,
                                       uint32_t& height, uint32_t bitsPerPixel,
                                       pvl::imaging::PaletteEntry* palette);
bool IS40_GetTGAPalette(pvl::imaging::Source& source, uint32_t& paletteSize,
                        pvl::imaging::PaletteEntry* palette);
// 8 (colour-mapped), 24 or 32 bit, uncompressed, rows top-down.
int32_t IS40_WriteTGA(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t bitsPerPixel, size_t rowBytes,
                      const pvl::imaging::PaletteEntry* palette);

// ---- PSD (merged image; 8 bits per channel; raw and PackBits) -------------
// bitsPerPixel gets the PSD colour mode (0 bitmap, 1 grey, 2 indexed, 3 RGB,
// 4 CMYK, 7 multichannel, 8 duotone, 9 Lab).
bool IS40_GetPSDDims(pvl::imaging::Source& source, uint32_t& width, uint32_t& height,
                     uint32_t& colourMode);
pvl::imaging::GlobalBlock IS40_ReadPSD(pvl::imaging::Source& source, uint32_t& width,
                                       uint32_t& height, uint32_t bitsPerPixel,
                                       pvl::imaging::PaletteEntry* palette);
bool IS40_GetPSDPalette(pvl::imaging::Source& source, uint32_t& paletteSize,
                        pvl::imaging::PaletteEntry* palette);
// 24-bit RGB or 8-bit indexed, PackBits-compressed merged image.
int32_t IS40_WritePSD(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t bitsPerPixel, size_t rowBytes,
                      const pvl::imaging::PaletteEntry* palette);

// ---- WBMP (type 0) ---------------------------------------------------------
bool IS40_GetWBMPDims(pvl::imaging::Source& source, uint32_t& width, uint32_t& height);
// 8-bit indices 0 (black) and 1 (white); palette entries black, white.
pvl::imaging::GlobalBlock IS40_ReadWBMP(pvl::imaging::Source& source, uint32_t& width,
                                        uint32_t& height, pvl::imaging::PaletteEntry* palette);
// Pixels are 8-bit indices; 0 is written black, anything else white.
int32_t IS40_WriteWBMP(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                       uint32_t height, size_t rowBytes);

// ---- Photo CD ----------------------------------------------------------------
// Reads the uncompressed base image (resolution 3, 768 x 512) as 24-bit RGB,
// turned upright when the file says it is stored turned. Resolutions 1 and 2
// (the 1/16 and 1/4 base images) are read as well.
pvl::imaging::GlobalBlock IS40_ReadPCD(pvl::imaging::Source& source, uint32_t& width,
                                       uint32_t& height, int32_t resolution);
