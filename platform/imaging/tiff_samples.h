// The samples of a TIFF page row by row, whatever its layout (strips or
// tiles, one plane or one per sample, 1 to 16 bits a sample), and the colour
// conversions libtiff's RGBA interface does not offer: CMYK of more than 8
// bits a sample and CIE L*a*b*.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace pvl::imaging {

class TiffSampleRows {
 public:
  // False when the layout is not one this reader knows.
  bool Start(TIFF* tif, uint32_t width, uint32_t height, uint16_t bitsPerSample,
             uint16_t samplesPerPixel, uint16_t planar);
  // The next row, samplesPerPixel values a pixel (unsigned, as stored);
  // null when libtiff cannot decode it.
  const uint16_t* Next();

 private:
  bool FillBand(uint32_t top);
  void Unpack(const uint8_t* in, size_t count, uint16_t* out) const;

  TIFF* tif_ = nullptr;
  uint32_t width_ = 0, height_ = 0, bps_ = 0, spp_ = 0;
  bool separate_ = false, tiled_ = false, banded_ = false;
  uint32_t tileWidth_ = 0, tileHeight_ = 0;  // banded strips: the width x rows per strip
  uint32_t y_ = 0, bandTop_ = 0, bandRows_ = 0;
  std::vector<uint8_t> raw_;
  std::vector<uint16_t> plane_;
  std::vector<uint16_t> band_;  // a row of tiles, a strip of each plane, or one row
};

// 8-bit RGB of ink coverages (0 no ink, max full ink): each channel is
// 255 x (1 - ink) x (1 - black), rounded.
void CmykToRgb(const uint16_t* cmyk, uint32_t samplesPerPixel, uint32_t max, uint32_t count,
               uint8_t* rgb);

// 8-bit sRGB of CIE L*a*b* samples as TIFF stores them (8 bits: L* 0-255
// for 0-100, a* and b* signed bytes; 16 bits: L* 0-65535, a* and b* signed
// in 1/256 units), taken relative to the D65 white sRGB is defined for, so
// L* 100 with a* = b* = 0 is white.
void CieLabToRgb(const uint16_t* lab, uint32_t samplesPerPixel, uint32_t bitsPerSample,
                 uint32_t count, uint8_t* rgb);

// 8-bit RGBA of samples that hold grey (colours 1) or RGB (colours 3)
// followed by alpha, each value of 0 to max scaled to 8 bits with rounding.
// Associated alpha (colours multiplied by it) is taken out, so the colours
// come back as they were; min-is-white grey is turned round.
void AlphaSamplesToRgba(const uint16_t* samples, uint32_t samplesPerPixel, uint32_t colours, uint32_t max,
                        bool associated, bool minIsWhite, uint32_t count, uint8_t* rgba);

}  // namespace pvl::imaging
