// The fields every RGB page the tests write with libtiff sets alike.
#pragma once

#include <tiffio.h>

#include <cstdint>

namespace pvl::test {

// Size, RGB samples of the given bits in one plane.
inline void SetRgbPageFields(TIFF* tif, uint32_t width, uint32_t height, uint16_t bitsPerSample = 8) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

}  // namespace pvl::test
