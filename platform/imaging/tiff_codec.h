// TIFF reading and writing on libtiff: pages, tags, and every compression
// libtiff can encode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"
#include "platform/imaging/tiff_stream.h"

// Header of one page: size, bits per pixel (samples x bits, 1 for bilevel,
// 8 for palette and grey, 24 for RGB, 32 for RGBA/CMYK and for grey or RGB
// of 8 or 16 bits a sample with alpha) and the resolution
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

// The compression IS40_WriteTIFF uses for a requested one at a depth.
int32_t IS40_TIFFCompressionUsed(int32_t compression, uint32_t bitsPerPixel);

namespace pvl::imaging {

// The pages of a TIFF, read one after another on one handle: each page is
// reached from the one before, so that a walk over every page costs what
// reading the pages costs (the IS40_ calls above walk from the first page
// to the one they are given). The source must outlive the walk.
class TiffPageWalk {
 public:
  explicit TiffPageWalk(Source& source);
  TiffPageWalk(const TiffPageWalk&) = delete;
  TiffPageWalk& operator=(const TiffPageWalk&) = delete;

  // Stands on the first page; false when libtiff refuses the file.
  bool Open();
  // Stands on the next page; false after the last one or at a page that
  // cannot be read (the walk is then over).
  bool Next();
  int32_t Page() const { return page_; }

  // The page's header and decoded pixels, as IS40_GetTIFFDims and
  // IS40_ReadTIFF give them.
  void Header(uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel, Density* density) const;
  GlobalBlock Read(uint32_t& width, uint32_t& height, uint32_t bitsPerPixel, PaletteEntry* palette);
  // The page's orientation tag (1 when it has none); the pixels are read as
  // stored, whatever it says.
  uint16_t Orientation() const;
  // Where the directory the page's pointer tag (EXIF, GPS) leads lies in
  // the file; 0 where the page has none.
  uint64_t SubDirectoryOffset(uint32_t tag) const;

 private:
  TIFF* MappedOnPage();

  Source& source_;
  TiffStream stream_;
  TiffPtr tif_;
  int32_t page_ = -1;
  std::unique_ptr<TiffStream> mappedStream_;
  TiffPtr mapped_;
  int32_t mappedPage_ = 0;
};

// Adds pages one after another after the last page of the TIFF file in
// `file`, each written as IS40_WriteTIFF writes one, on one handle. The file
// is whole after each page; a failure may leave it part written (the caller
// keeps a copy where it needs the old bytes).
class TiffPageAppender {
 public:
  explicit TiffPageAppender(std::string& file);
  TiffPageAppender(const TiffPageAppender&) = delete;
  TiffPageAppender& operator=(const TiffPageAppender&) = delete;

  // kErrOk or the kit error, also stored as the last error.
  int32_t Append(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitsPerPixel, size_t rowBytes,
                 const PaletteEntry* palette, int32_t compression, const Density& density);

 private:
  TiffStream stream_;
  TiffPtr tif_;
};

}  // namespace pvl::imaging
