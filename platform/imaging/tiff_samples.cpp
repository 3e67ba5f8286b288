/*
 * Decodes a TIFF page's samples through libtiff into rows of 16-bit values, and converts CMYK,
 * grey or RGB with alpha, and CIE L*a*b* samples to 8-bit RGB or RGBA. Start checks the layout and
 * sizes the buffers. Next then hands out rows from 0 in order, either from one scanline or, for
 * tiled or separate-plane pages, from a band decoded by ReadBand whenever the row passes the band
 * held, and copied out by RowOfBand. Unpack spreads 8-bit, 16-bit or bit-packed samples into row_,
 * interleaving planes by stride. The conversion functions do not use the reader.
 */
#include "platform/imaging/tiff_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

bool TiffSampleRows::Start(TIFF* tif, uint32_t width, uint32_t height, uint16_t bitsPerSample,
                           uint16_t samplesPerPixel, uint16_t planar) {
  // Unpack's output is 16 bits a sample, so wider samples are refused.
  if (bitsPerSample < 1 || bitsPerSample > 16 || samplesPerPixel < 1 || width == 0 || height == 0)
    return false;
  tif_ = tif;
  width_ = width;
  height_ = height;
  bps_ = bitsPerSample;
  spp_ = samplesPerPixel;
  // A page with one sample a pixel is read as contiguous whatever its planar setting.
  separate_ = planar == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
  tiled_ = TIFFIsTiled(tif);
  // Planes go a band at a time even in strips: read row by row, each row of
  // each plane would take libtiff back to the start of that plane's strip,
  // which costs the whole strip again when stored and cannot be done when
  // compressed.
  banded_ = tiled_ || separate_;
  // For RGB stored as separate planes this gives 3 planes of 1 sample each; contiguous RGB gives 1
  // plane of 3 samples.
  planes_ = separate_ ? spp_ : 1;
  perPlane_ = separate_ ? 1 : spp_;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  uncompressed_ = compression == COMPRESSION_NONE;
  y_ = 0;
  bandRows_ = 0;
  const uint64_t rowSamples = uint64_t{width_} * spp_;
  // row_ takes two bytes a sample: a width of 1000 with 3 samples needs 6000 bytes.
  if (rowSamples * 2 > kMaxBufferBytes) return false;
  row_.resize(static_cast<size_t>(rowSamples));
  if (!banded_) {
    const tmsize_t line = TIFFScanlineSize(tif);
    // The scanline must hold at least the packed row: width 10, one sample, 1 bit gives 2 bytes.
    if (line <= 0 || static_cast<uint64_t>(line) < (rowSamples * bps_ + 7) / 8 ||
        static_cast<uint64_t>(line) > kMaxBufferBytes)
      return false;
    band_.resize(static_cast<size_t>(line));
    return true;
  }
  tmsize_t chunkSize = 0;
  if (tiled_) {
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &chunkWidth_) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunkHeight_) ||
        chunkWidth_ == 0 || chunkHeight_ == 0)
      return false;
    chunkSize = TIFFTileSize(tif);
  } else {
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    chunkWidth_ = width_;
    // A rows-per-strip of 0 or one past the height makes one strip of the whole height.
    chunkHeight_ = rowsPerStrip == 0 || rowsPerStrip > height_ ? height_ : rowsPerStrip;
    chunkSize = TIFFVStripSize(tif, chunkHeight_);
  }
  // Bytes of one row of a chunk, rounded up: a tile 16 wide with 3 samples of 12 bits gives (576 +
  // 7) / 8 = 72.
  chunkRowBytes_ = (size_t{chunkWidth_} * perPlane_ * bps_ + 7) / 8;
  // Rounded-up division: width 100 in tiles 64 wide gives 2 chunks across.
  chunksAcross_ = (width_ - 1) / chunkWidth_ + 1;
  // A chunk must hold chunkHeight_ rows of chunkRowBytes_.
  if (chunkSize <= 0 || chunkRowBytes_ > static_cast<uint64_t>(chunkSize) / chunkHeight_) return false;
  chunkBytes_ = static_cast<size_t>(chunkSize);
  const uint64_t bandBytes = uint64_t{chunkBytes_} * chunksAcross_ * planes_;
  if (bandBytes > kMaxBufferBytes) return false;
  // One slot a chunk, plane by plane: slot p × chunksAcross_ + c.
  band_.resize(static_cast<size_t>(bandBytes));
  return true;
}

void TiffSampleRows::Unpack(const uint8_t* in, size_t count, uint16_t* out, size_t stride) const {
  if (bps_ == 8) {
    for (size_t i = 0; i < count; ++i) out[i * stride] = in[i];
    return;
  }
  if (bps_ == 16) {  // libtiff has put them in host order
    if (stride == 1) {
      std::memcpy(out, in, count * 2);
      return;
    }
    // With a stride the output slots are not adjacent, so each sample is copied alone.
    for (size_t i = 0; i < count; ++i) std::memcpy(out + i * stride, in + i * 2, 2);
    return;
  }
  // Packed from the most significant bit on.
  uint32_t acc = 0, bits = 0;
  // acc holds bits read but not yet used; with 4 bits a sample the byte 0xAB gives 0xA, then 0xB.
  // Each call starts afresh, since every row begins on a byte.
  const uint32_t mask = (1u << bps_) - 1;
  for (size_t i = 0; i < count; ++i) {
    while (bits < bps_) {
      acc = (acc << 8) | *in++;
      bits += 8;
    }
    bits -= bps_;
    out[i * stride] = static_cast<uint16_t>((acc >> bits) & mask);
    // Keeps only the low bits not yet handed out.
    acc &= (1u << bits) - 1;
  }
}

bool TiffSampleRows::ReadBand(uint32_t top) {
  bandTop_ = top;
  // With no band held after a failure, the next Next call reads a band again.
  bandRows_ = 0;
  // The last band may be short: height 100, 16-row chunks, top 96 gives 4 rows.
  const uint32_t rows = std::min(chunkHeight_, height_ - top);
  for (uint32_t p = 0; p < planes_; ++p)
    for (uint32_t c = 0; c < chunksAcross_; ++c) {
      uint8_t* slot = band_.data() + (size_t{p} * chunksAcross_ + c) * chunkBytes_;
      const auto plane = static_cast<uint16_t>(p);
      if (tiled_) {
        if (TIFFReadTile(tif_, slot, c * chunkWidth_, top, 0, plane) < 0) return false;
        continue;
      }
      const uint32_t strip = TIFFComputeStrip(tif_, top, plane);
      // Only the band's rows are asked for, so a short last strip is read whole.
      const tmsize_t want = static_cast<tmsize_t>(chunkRowBytes_ * rows);
      // libtiff reads a stored strip as long as its rows whatever its byte
      // count says; one whose count is short of them fails, as it does when
      // read row by row.
      if (uncompressed_ && TIFFGetStrileByteCount(tif_, strip) < static_cast<uint64_t>(want)) return false;
      if (TIFFReadEncodedStrip(tif_, strip, slot, want) < want) return false;
    }
  bandRows_ = rows;
  return true;
}

void TiffSampleRows::RowOfBand(uint32_t row) {
  // Where the row lies in each chunk, the same in every slot.
  const size_t offset = chunkRowBytes_ * (row - bandTop_);
  for (uint32_t p = 0; p < planes_; ++p)
    for (uint32_t c = 0; c < chunksAcross_; ++c) {
      const uint8_t* in = band_.data() + (size_t{p} * chunksAcross_ + c) * chunkBytes_ + offset;
      const uint32_t x = c * chunkWidth_;
      // Clips the last tile: width 100, tiles 64 wide, second tile gives x 64 and 36 columns.
      const uint32_t columns = std::min(chunkWidth_, width_ - x);
      // A plane's samples go every spp_ values, from their own place.
      Unpack(in, size_t{columns} * perPlane_, row_.data() + size_t{x} * spp_ + p, planes_);
    }
}

const uint16_t* TiffSampleRows::Next() {
  if (y_ >= height_) return nullptr;
  // y_ moves on even when the row cannot be read.
  const uint32_t y = y_++;
  if (!banded_) {
    if (TIFFReadScanline(tif_, band_.data(), y, 0) < 0) return nullptr;
    Unpack(band_.data(), row_.size(), row_.data(), 1);
    return row_.data();
  }
  // Rows come in order, so each band is decoded once; its top is the row rounded down to the chunk
  // height: row 37 with 16-row chunks reads the band at 32.
  if (bandRows_ == 0 || y >= bandTop_ + bandRows_) {
    if (!ReadBand(y - y % chunkHeight_)) return nullptr;
  }
  RowOfBand(y);
  return row_.data();
}

void CmykToRgb(const uint16_t* cmyk, uint32_t samplesPerPixel, uint32_t max, uint32_t count,
               uint8_t* rgb) {
  // Each channel is 255 × (max − ink) × (max − black) / max², rounded by adding half of max²
  // first.
  const uint64_t whole = uint64_t{max} * max;
  for (uint32_t i = 0; i < count; ++i, cmyk += samplesPerPixel, rgb += 3) {
    // cmyk[3] is black; values above max are taken as max, and samples past the fourth are passed
    // over by the stride.
    uint64_t paper = max - std::min<uint32_t>(cmyk[3], max);
    for (int c = 0; c < 3; ++c) {
      uint64_t light = (max - std::min<uint32_t>(cmyk[c], max)) * paper;
      rgb[c] = static_cast<uint8_t>((light * 255 + whole / 2) / whole);
    }
  }
}

void AlphaSamplesToRgba(const uint16_t* samples, uint32_t samplesPerPixel, uint32_t colours, uint32_t max,
                        bool associated, bool minIsWhite, uint32_t count, uint8_t* rgba) {
  auto eightBits = [max](uint64_t v) { return static_cast<uint8_t>((v * 255 + max / 2) / max); };
  for (uint32_t i = 0; i < count; ++i, samples += samplesPerPixel, rgba += 4) {
    // Alpha is the sample just after the colours.
    const uint64_t alpha = std::min<uint32_t>(samples[colours], max);
    uint64_t value[3];
    for (uint32_t c = 0; c < colours; ++c) {
      uint64_t v = std::min<uint32_t>(samples[c], max);
      // Divides the colour by alpha/max, rounded and capped at max, with alpha 0 giving 0: max
      // 255, value 64, alpha 128 gives (16320 + 64) / 128 = 128.
      if (associated) v = alpha == 0 ? 0 : std::min<uint64_t>((v * max + alpha / 2) / alpha, max);
      if (minIsWhite) v = max - v;
      value[c] = v;
    }
    // Grey is copied to all three channels from value[0].
    for (uint32_t c = 0; c < 3; ++c) rgba[c] = eightBits(value[colours == 1 ? 0 : c]);
    rgba[3] = eightBits(alpha);
  }
}

namespace {

// The inverse of the L*a*b* cube-root function, linear below 6/29.
double LabInverse(double t) {
  constexpr double kDelta = 6.0 / 29.0;
  return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0);
}

uint8_t SrgbByte(double linear) {
  // The sRGB transfer curve, then clamped to 0..1 and rounded to a byte.
  double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

}  // namespace

void CieLabToRgb(const uint16_t* lab, uint32_t samplesPerPixel, uint32_t bitsPerSample,
                 uint32_t count, uint8_t* rgb) {
  constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;
  const bool wide = bitsPerSample == 16;
  for (uint32_t i = 0; i < count; ++i, lab += samplesPerPixel, rgb += 3) {
    double l, a, b;
    if (wide) {
      // In 8 bits L* 255 becomes 100, and in 16 bits 65535 becomes 100.
      l = lab[0] * 100.0 / 65535.0;
      a = static_cast<int16_t>(lab[1]) / 256.0;
      b = static_cast<int16_t>(lab[2]) / 256.0;
    } else {
      l = lab[0] * 100.0 / 255.0;
      a = static_cast<int8_t>(lab[1]);
      b = static_cast<int8_t>(lab[2]);
    }
    // Lab to XYZ relative to the D65 white, then XYZ to linear sRGB by the standard matrix.
    double fy = (l + 16) / 116;
    double x = kWhiteX * LabInverse(fy + a / 500);
    double y = kWhiteY * LabInverse(fy);
    double z = kWhiteZ * LabInverse(fy - b / 200);
    rgb[0] = SrgbByte(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
    rgb[1] = SrgbByte(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
    rgb[2] = SrgbByte(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
  }
}

}  // namespace pvl::imaging
