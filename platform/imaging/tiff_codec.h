// TIFF reading and writing on libtiff: pages, tags, and every compression
// libtiff can encode.
#pragma once

#include <cstdint>
#include <string>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"

// Header of one page: size, bits per pixel (samples x bits, 1 for bilevel,
// 8 for palette and grey, 24 for RGB, 32 for RGBA/CMYK) and the resolution
// with the TIFF ResolutionUnit (1 none, 2 inch, 3 cm; 0/0/0 without tags).
bool IS40_GetTIFFDims(pvl::imaging::Source& source, int32_t page, uint32_t& width,
                      uint32_t& height, uint32_t& bitsPerPixel, pvl::imaging::Density* density);
int32_t IS40_GetTIFFPageCount(pvl::imaging::Source& source);
// The value of a numeric tag of a page; false when absent.
bool IS40_GetTIFFTag(pvl::imaging::Source& source, int32_t page, uint32_t tag, uint32_t& value);

// Decodes one page at bitsPerPixel 32, 24, 8 or 1. For 8 bit the palette is
// filled when given (palette images: the file's palette; others: a grey
// ramp). At 1 bit a set bit is black (ink) and a clear bit white, whatever
// the file's photometric interpretation.
pvl::imaging::GlobalBlock IS40_ReadTIFF(pvl::imaging::Source& source, uint32_t& width,
                                        uint32_t& height, uint32_t bitsPerPixel,
                                        pvl::imaging::PaletteEntry* palette, int32_t page);

// Writes one page: 1 bit (photometric 0 white-is-zero or 1 black-is-zero), 8
// bit with palette, 24 bit RGB, 32 bit RGBA. compression is the TIFF
// Compression value; one libtiff cannot encode for the depth is replaced by
// one it can (see IS40_TIFFCompressionUsed). density.unit is the
// ResolutionUnit (1, 2 or 3).
int32_t IS40_WriteTIFF(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                       uint32_t height, uint32_t bitsPerPixel, size_t rowBytes,
                       const pvl::imaging::PaletteEntry* palette, int32_t compression,
                       const pvl::imaging::Density& density, int32_t photometric = -1);

// Adds a page, written as IS40_WriteTIFF writes one, after the last page of
// the TIFF file in `file`. A failure may leave `file` part written: the
// caller keeps a copy where it needs the old bytes.
int32_t IS40_AppendTIFFPage(std::string& file, const uint8_t* pixels, uint32_t width, uint32_t height,
                            uint32_t bitsPerPixel, size_t rowBytes, const pvl::imaging::PaletteEntry* palette,
                            int32_t compression, const pvl::imaging::Density& density);

// The compression IS40_WriteTIFF uses for a requested one at a depth.
int32_t IS40_TIFFCompressionUsed(int32_t compression, uint32_t bitsPerPixel);
