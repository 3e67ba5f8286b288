// The samples of a TIFF page row by row, whatever its layout (strips or
// tiles, one plane or one per sample, 1 to 16 bits a sample), and the colour
// conversions libtiff's RGBA interface does not offer: CMYK of more than 8
// bits a sample and CIE L*a*b*.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace pvl::imaging {

// Rows of contiguous samples in strips are read a scanline at a time. Every
// other layout goes a band of rows at a time: the strip of each plane, or
// the row of tiles of each plane, that covers the band is decoded once and
// held until the rows past it are asked for, so a page costs what decoding
// each of its strips or tiles once costs.
class TiffSampleRows {
 public:
  // False when the layout is not one this reader knows.
  bool Start(TIFF* tif, uint32_t width, uint32_t height, uint16_t bitsPerSample,
             uint16_t samplesPerPixel, uint16_t planar);
  // The next row, samplesPerPixel values a pixel (unsigned, as stored);
  // null when libtiff cannot decode it.
  const uint16_t* Next();

 private:
  bool ReadBand(uint32_t top);
  void RowOfBand(uint32_t row);
  // count samples to out, one every stride values.
  void Unpack(const uint8_t* in, size_t count, uint16_t* out, size_t stride) const;

  TIFF* tif_ = nullptr;
  uint32_t width_ = 0, height_ = 0, bps_ = 0, spp_ = 0;
  bool separate_ = false, tiled_ = false, banded_ = false, uncompressed_ = false;
  uint32_t planes_ = 1, perPlane_ = 1;  // planes, and samples a pixel in each
  // A band is made of chunks: tiles, or for strips one chunk of the whole
  // width a plane. Each is decoded into its own slot of band_.
  uint32_t chunkWidth_ = 0, chunkHeight_ = 0, chunksAcross_ = 1;
  size_t chunkBytes_ = 0, chunkRowBytes_ = 0;
  uint32_t y_ = 0, bandTop_ = 0, bandRows_ = 0;
  std::vector<uint8_t> band_;   // the band's chunks as decoded, or one scanline
  std::vector<uint16_t> row_;    // the row handed out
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
