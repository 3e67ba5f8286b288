#include "platform/imaging/tiff_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

bool TiffSampleRows::Start(TIFF* tif, uint32_t width, uint32_t height, uint16_t bitsPerSample,
                           uint16_t samplesPerPixel, uint16_t planar) {
  if (bitsPerSample < 1 || bitsPerSample > 16 || samplesPerPixel < 1 || width == 0 || height == 0)
    return false;
  tif_ = tif;
  width_ = width;
  height_ = height;
  bps_ = bitsPerSample;
  spp_ = samplesPerPixel;
  separate_ = planar == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
  tiled_ = TIFFIsTiled(tif);
  // Compressed strips of one plane a sample go a band of whole strips at a
  // time, as tiles do: row by row would go back to the start of each plane's
  // strip for every row, which compressed data cannot do.
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  banded_ = tiled_ || (separate_ && compression != COMPRESSION_NONE);
  y_ = 0;
  bandRows_ = 0;
  tmsize_t rawSize = 0;
  if (tiled_) {
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight_) ||
        tileWidth_ == 0 || tileHeight_ == 0)
      return false;
    rawSize = TIFFTileSize(tif);
  } else if (banded_) {
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    tileWidth_ = width_;
    tileHeight_ = rowsPerStrip == 0 || rowsPerStrip > height_ ? height_ : rowsPerStrip;
    rawSize = TIFFVStripSize(tif, tileHeight_);
  } else {
    rawSize = TIFFScanlineSize(tif);
  }
  uint64_t bandSamples = uint64_t{width_} * spp_ * (banded_ ? std::min(tileHeight_, height_) : 1);
  if (bandSamples * 2 > kMaxBufferBytes) return false;
  band_.resize(static_cast<size_t>(bandSamples));
  uint32_t perPlane = separate_ ? 1 : spp_;
  uint32_t across = banded_ ? tileWidth_ : width_;
  size_t need = (size_t{across} * perPlane * bps_ + 7) / 8 * (banded_ ? tileHeight_ : 1);
  if (rawSize <= 0 || static_cast<size_t>(rawSize) < need || static_cast<uint64_t>(rawSize) > kMaxBufferBytes)
    return false;
  raw_.resize(static_cast<size_t>(rawSize));
  plane_.resize(size_t{across} * perPlane);
  return true;
}

void TiffSampleRows::Unpack(const uint8_t* in, size_t count, uint16_t* out) const {
  if (bps_ == 8) {
    for (size_t i = 0; i < count; ++i) out[i] = in[i];
    return;
  }
  if (bps_ == 16) {  // libtiff has put them in host order
    std::memcpy(out, in, count * 2);
    return;
  }
  // Packed from the most significant bit on.
  uint32_t acc = 0, bits = 0;
  const uint32_t mask = (1u << bps_) - 1;
  for (size_t i = 0; i < count; ++i) {
    while (bits < bps_) {
      acc = (acc << 8) | *in++;
      bits += 8;
    }
    bits -= bps_;
    out[i] = static_cast<uint16_t>((acc >> bits) & mask);
    acc &= (1u << bits) - 1;
  }
}

bool TiffSampleRows::FillBand(uint32_t top) {
  uint32_t planes = separate_ ? spp_ : 1;
  uint32_t perPlane = separate_ ? 1 : spp_;
  bandTop_ = top;
  bandRows_ = std::min(tileHeight_, height_ - top);
  size_t tileRowBytes = (size_t{tileWidth_} * perPlane * bps_ + 7) / 8;
  for (uint32_t p = 0; p < planes; ++p)
    for (uint32_t x = 0; x < width_; x += tileWidth_) {
      if (tiled_) {
        if (TIFFReadTile(tif_, raw_.data(), x, top, 0, static_cast<uint16_t>(p)) < 0) return false;
      } else {
        const tmsize_t want = static_cast<tmsize_t>(tileRowBytes * bandRows_);
        if (TIFFReadEncodedStrip(tif_, TIFFComputeStrip(tif_, top, static_cast<uint16_t>(p)), raw_.data(), want) <
            want)
          return false;
      }
      uint32_t columns = std::min(tileWidth_, width_ - x);
      for (uint32_t r = 0; r < bandRows_; ++r) {
        Unpack(raw_.data() + tileRowBytes * r, size_t{columns} * perPlane, plane_.data());
        uint16_t* out = band_.data() + (size_t{r} * width_ + x) * spp_;
        if (!separate_) {
          std::memcpy(out, plane_.data(), size_t{columns} * spp_ * 2);
        } else {
          for (uint32_t i = 0; i < columns; ++i) out[size_t{i} * spp_ + p] = plane_[i];
        }
      }
    }
  return true;
}

const uint16_t* TiffSampleRows::Next() {
  if (y_ >= height_) return nullptr;
  uint32_t y = y_++;
  if (banded_) {
    if (bandRows_ == 0 || y >= bandTop_ + bandRows_) {
      if (!FillBand(y - y % tileHeight_)) return nullptr;
    }
    return band_.data() + size_t{y - bandTop_} * width_ * spp_;
  }
  if (!separate_) {
    if (TIFFReadScanline(tif_, raw_.data(), y, 0) < 0) return nullptr;
    Unpack(raw_.data(), size_t{width_} * spp_, band_.data());
    return band_.data();
  }
  for (uint32_t p = 0; p < spp_; ++p) {
    if (TIFFReadScanline(tif_, raw_.data(), y, static_cast<uint16_t>(p)) < 0) return nullptr;
    Unpack(raw_.data(), width_, plane_.data());
    for (uint32_t i = 0; i < width_; ++i) band_[size_t{i} * spp_ + p] = plane_[i];
  }
  return band_.data();
}

void CmykToRgb(const uint16_t* cmyk, uint32_t samplesPerPixel, uint32_t max, uint32_t count,
               uint8_t* rgb) {
  const uint64_t whole = uint64_t{max} * max;
  for (uint32_t i = 0; i < count; ++i, cmyk += samplesPerPixel, rgb += 3) {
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
    const uint64_t alpha = std::min<uint32_t>(samples[colours], max);
    uint64_t value[3];
    for (uint32_t c = 0; c < colours; ++c) {
      uint64_t v = std::min<uint32_t>(samples[c], max);
      if (associated) v = alpha == 0 ? 0 : std::min<uint64_t>((v * max + alpha / 2) / alpha, max);
      if (minIsWhite) v = max - v;
      value[c] = v;
    }
    for (uint32_t c = 0; c < 3; ++c) rgba[c] = eightBits(value[colours == 1 ? 0 : c]);
    rgba[3] = eightBits(alpha);
  }
}

namespace {

double LabInverse(double t) {
  constexpr double kDelta = 6.0 / 29.0;
  return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0);
}

uint8_t SrgbByte(double linear) {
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
      l = lab[0] * 100.0 / 65535.0;
      a = static_cast<int16_t>(lab[1]) / 256.0;
      b = static_cast<int16_t>(lab[2]) / 256.0;
    } else {
      l = lab[0] * 100.0 / 255.0;
      a = static_cast<int8_t>(lab[1]);
      b = static_cast<int8_t>(lab[2]);
    }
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
