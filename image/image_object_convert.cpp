// Pixel-format conversions of CImageObject: copies into another image (the
// Make... functions) and in-place forms (ConvertTo...) that convert into a
// temporary and move it in only when the conversion succeeded.
#include <algorithm>
#include <cstring>

#include "image/image_object.h"
#include "platform/imaging/dither.h"
#include "platform/imaging/kit_colour.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/quantize.h"

using pvl::imaging::ColoursMatch;
using pvl::imaging::kErrBadParam;
using pvl::imaging::kErrOk;
using pvl::imaging::PaletteEntry;

namespace {

// Packed white that every pixel colour is compared against by ColoursMatch.
constexpr uint32_t kWhite = 0xFFFFFF;

// A colour counts as white when its distance to white is within t * sqrt(3).
uint32_t WhiteTolerance(int32_t threshold) {
  const int64_t t = threshold;
  // 3*t*t is the square of t*sqrt(3). It is computed in 64 bits so a large threshold cannot
  // overflow, then capped at UINT32_MAX. A negative threshold squares to the same value as its
  // positive. For example, threshold 128 gives 49152.
  return static_cast<uint32_t>(std::min<int64_t>(3 * t * t, UINT32_MAX));
}

bool CountsAsWhite(uint8_t r, uint8_t g, uint8_t b, uint32_t tolerance) {
  return ColoursMatch(pvl::imaging::MakeColour(r, g, b), kWhite, tolerance);
}

// 0 or 1 for each palette entry by whether its colour counts as white.
void WhiteTable(const PaletteEntry* palette, uint32_t tolerance, uint8_t table[256]) {
  // The table is indexed by pixel value, so an 8-bit pixel or an unpacked 1-bit pixel (0 or 1)
  // looks up its palette colour's verdict directly. All 256 entries are read whatever the palette
  // size.
  for (int i = 0; i < 256; ++i) table[i] = CountsAsWhite(palette[i].red, palette[i].green, palette[i].blue, tolerance);
}

void SetBlackWhitePalette(CImageObject& image) {
  PaletteEntry* palette = image.GetPalette();
  // Index 1 is white to match the 1 that CountsAsWhite yields for white pixels, so packed and
  // unpacked two-colour output shows white where the source was white.
  palette[0] = PaletteEntry{0, 0, 0, 255};
  palette[1] = PaletteEntry{255, 255, 255, 255};
}

void SetGreyRamp(CImageObject& image) {
  PaletteEntry* palette = image.GetPalette();
  for (int i = 0; i < 256; ++i) {
    // Each index maps to the grey of the same level, so a pixel's value is its grey level.
    const auto v = static_cast<uint8_t>(i);
    palette[i] = PaletteEntry{v, v, v, 255};
  }
}

// A 1-bit image unpacked to one byte (0 or 1) per pixel, with its palette.
int32_t UnpackOneBit(const CImageObject& source, CImageObject& target) {
  const int32_t result = target.Allocate(source.GetWidth(), source.GetHeight(), 8);
  if (result != kErrOk) return result;
  const size_t in_row = source.GetBytesPerRow();
  // Target rows are addressed exactly width bytes apart, one byte per pixel, while source rows use
  // the source's own row stride.
  for (uint32_t y = 0; y < source.GetHeight(); ++y)
    pvl::imaging::UnpackBitsRow(source.GetPixels() + y * in_row, source.GetWidth(),
                                target.GetPixels() + size_t{y} * source.GetWidth());
  // The full 256-entry palette is copied so indices 0 and 1 keep the source's two colours.
  std::memcpy(target.GetPalette(), source.GetPalette(), 256 * sizeof(PaletteEntry));
  target.CopyFileInfo(source);
  return kErrOk;
}

// Ends a copy whose kit step failed: no half-made target is left behind.
int32_t Failed(CImageObject& target) {
  // The kit's error is read before Free so that freeing cannot change it. If the kit reported no
  // error, kErrUnexpected is returned so the caller never sees success.
  const int32_t code = IS40_GetLastError();
  target.Free();
  return code != kErrOk ? code : pvl::imaging::kErrUnexpected;
}

template <typename MakeCopy>
int32_t ConvertInPlace(CImageObject& image, MakeCopy make) {
  // The image is left untouched until make succeeds. Only then does TakeOver move the finished
  // copy in.
  CImageObject temp;
  const int32_t result = make(temp);
  if (result != kErrOk) return result;
  return image.TakeOver(temp);
}

}  // namespace

int32_t CImageObject::Make1BitCopy(CImageObject& target, int32_t threshold, int32_t /*level*/) const {
  // The level argument is unused. A 1-bit source is copied as is; 8, 24 and 32 bits are
  // thresholded against white, and any other depth is rejected.
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel == 1) return target.CopyFrom(*this);
  if (m_bitsPerPixel != 8 && m_bitsPerPixel != 24 && m_bitsPerPixel != 32) return kErrBadParam;
  const int32_t result = target.Allocate(m_width, m_height, 1);
  if (result != kErrOk) return result;
  const uint32_t tolerance = WhiteTolerance(threshold);
  // One byte per pixel, reused for every row, holding 1 for white and 0 for anything else before
  // packing.
  std::vector<uint8_t> line(m_width);
  uint8_t table[256];
  // Only an 8-bit source uses the palette table; 24- and 32-bit pixels are judged directly from
  // their bytes.
  if (m_bitsPerPixel == 8) WhiteTable(m_palette.data(), tolerance, table);
  const size_t in_row = GetBytesPerRow(), out_row = target.GetBytesPerRow();
  // 3 bytes per pixel for 24 bits, 4 for 32, so the first three bytes of each pixel are the
  // colour.
  const size_t step = m_bitsPerPixel / 8;
  for (uint32_t y = 0; y < m_height; ++y) {
    const uint8_t* in = GetPixels() + y * in_row;
    if (m_bitsPerPixel == 8) {
      for (uint32_t x = 0; x < m_width; ++x) line[x] = table[in[x]];
    } else {
      // 32-bit pixels are judged by their colour bytes like 24-bit ones.
      for (uint32_t x = 0; x < m_width; ++x, in += step) line[x] = CountsAsWhite(in[0], in[1], in[2], tolerance);
    }
    pvl::imaging::PackBitsRow(line.data(), m_width, target.GetPixels() + y * out_row);
  }
  SetBlackWhitePalette(target);
  target.m_paletteSize = 2;
  target.CopyFileInfo(*this);
  return kErrOk;
}

int32_t CImageObject::ConvertTo1Bit(int32_t threshold, int32_t level) {
  if (!IsValid()) return kErrBadParam;
  // Already 1-bit: nothing is converted and the call succeeds.
  if (m_bitsPerPixel == 1) return kErrOk;
  return ConvertInPlace(*this, [&](CImageObject& t) { return Make1BitCopy(t, threshold, level); });
}

int32_t CImageObject::Make8BitCopy(CImageObject& target, const PaletteEntry* palette, uint32_t paletteSize,
                                   bool rgbaTransparency) {
  if (!IsValid()) return kErrBadParam;
  // 8-bit is copied as is and 1-bit is unpacked with its palette; only 24 and 32 bits go through
  // the kit.
  if (m_bitsPerPixel == 8) return target.CopyFrom(*this);
  if (m_bitsPerPixel == 1) return UnpackOneBit(*this, target);
  if (m_bitsPerPixel != 24 && m_bitsPerPixel != 32) return kErrBadParam;
  int32_t result = target.Allocate(m_width, m_height, 8);
  if (result != kErrOk) return result;
  // When rgbaTransparency is set, this branch writes into this image's own pixels before
  // quantising, so the source's alpha is changed as well as the copy's.
  if (m_bitsPerPixel == 32) {
    if (rgbaTransparency) {
      // Alpha becomes two-valued: nearly transparent pixels fully transparent black.
      uint8_t* p = GetPixels();
      const size_t n = size_t{m_width} * m_height;
      for (size_t i = 0; i < n; ++i, p += 4) {
        // For example, alpha 64 clears the whole pixel to 0,0,0,0 while alpha 65 becomes 255.
        if (p[3] <= 64) std::memset(p, 0, 4);
        else p[3] = 255;
      }
    }
    uint32_t used = 0;
    // The quantiser builds the palette itself and reports how many entries it used; that count
    // becomes the palette size.
    if (!IS40_QuantizeRGBATo8Bit(GetPixels(), m_width, m_height, target.GetPixels(), target.GetPalette(), &used))
      return Failed(target);
    target.m_paletteSize = used;
  } else if (palette != nullptr) {
    // The caller's size is held between 2 and 256: 0 becomes 2 and 300 becomes 256. That many
    // entries are then read from the caller's palette.
    const uint32_t size = std::clamp<uint32_t>(paletteSize, 2, 256);
    if (!IS40_RGBTo8BitDithered(GetPixels(), m_width, m_height, target.GetPixels(), palette, size))
      return Failed(target);
    std::memcpy(target.GetPalette(), palette, size * sizeof(PaletteEntry));
    target.m_paletteSize = size;
  } else {
    // Without a palette, the kit chooses one and all 256 entries are counted as used.
    if (!IS40_QuantizeRGBTo8Bit(GetPixels(), m_width, m_height, target.GetPixels(), target.GetPalette()))
      return Failed(target);
    target.m_paletteSize = 256;
  }
  target.CopyFileInfo(*this);
  return kErrOk;
}

int32_t CImageObject::ConvertTo8Bit(const PaletteEntry* palette, uint32_t paletteSize) {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel == 8) return kErrOk;
  // The in-place form never applies the RGBA transparency step.
  return ConvertInPlace(*this, [&](CImageObject& t) { return Make8BitCopy(t, palette, paletteSize, false); });
}

int32_t CImageObject::MakeTwoColourCopy(CImageObject& target, int32_t threshold) const {
  // The result is 8-bit with one byte per pixel holding only 0 or 1, under a black and white
  // palette. Make1BitCopy packs the same values into bits.
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel != 1 && m_bitsPerPixel != 8 && m_bitsPerPixel != 24 && m_bitsPerPixel != 32)
    return kErrBadParam;
  const uint32_t tolerance = WhiteTolerance(threshold);
  uint8_t table[256];
  // The table is built for every depth but only looked up for 1- and 8-bit sources.
  WhiteTable(m_palette.data(), tolerance, table);
  // A failed allocation is reported (not success with an empty target).
  const int32_t result = target.Allocate(m_width, m_height, 8);
  if (result != kErrOk) return result;
  const size_t in_row = GetBytesPerRow();
  const size_t step = m_bitsPerPixel / 8;
  for (uint32_t y = 0; y < m_height; ++y) {
    const uint8_t* in = GetPixels() + y * in_row;
    uint8_t* out = target.GetPixels() + size_t{y} * m_width;
    switch (m_bitsPerPixel) {
      case 1:
        pvl::imaging::UnpackBitsRow(in, m_width, out);
        // The unpacked 0/1 indices are replaced by the white verdict of their palette colours. A
        // 1-bit image whose index 0 is white therefore gets its values swapped.
        for (uint32_t x = 0; x < m_width; ++x) out[x] = table[out[x]];
        break;
      case 8:
        for (uint32_t x = 0; x < m_width; ++x) out[x] = table[in[x]];
        break;
      default:
        for (uint32_t x = 0; x < m_width; ++x, in += step) out[x] = CountsAsWhite(in[0], in[1], in[2], tolerance);
        break;
    }
  }
  SetBlackWhitePalette(target);
  target.m_paletteSize = 2;
  target.CopyFileInfo(*this);
  return kErrOk;
}

int32_t CImageObject::ConvertToTwoColour(int32_t threshold) {
  if (!IsValid()) return kErrBadParam;
  // A 1-bit image is left as it is rather than turned into the 8-bit two-colour form.
  if (m_bitsPerPixel == 1) return kErrOk;
  return ConvertInPlace(*this, [&](CImageObject& t) { return MakeTwoColourCopy(t, threshold); });
}

int32_t CImageObject::MakeGrey8Copy(CImageObject& target) const {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel != 1 && m_bitsPerPixel != 8 && m_bitsPerPixel != 24 && m_bitsPerPixel != 32)
    return kErrBadParam;
  const int32_t result = target.Allocate(m_width, m_height, 8);
  if (result != kErrOk) return result;
  uint8_t table[256];
  // The grey of each palette colour, used for 1- and 8-bit sources.
  for (int i = 0; i < 256; ++i)
    table[i] = pvl::imaging::GreyLevel(m_palette[i].red, m_palette[i].green, m_palette[i].blue);
  const size_t in_row = GetBytesPerRow();
  if (m_bitsPerPixel == 24) {
    // 24-bit is done by the kit; 1, 8 and 32 bits are done row by row below.
    if (!IS40_ImageToGrayScale8Bit(GetPixels(), m_width, m_height, target.GetPixels())) return Failed(target);
  } else {
    for (uint32_t y = 0; y < m_height; ++y) {
      const uint8_t* in = GetPixels() + y * in_row;
      uint8_t* out = target.GetPixels() + size_t{y} * m_width;
      if (m_bitsPerPixel == 1) {
        pvl::imaging::UnpackBitsRow(in, m_width, out);
        for (uint32_t x = 0; x < m_width; ++x) out[x] = table[out[x]];
      } else if (m_bitsPerPixel == 8) {
        for (uint32_t x = 0; x < m_width; ++x) out[x] = table[in[x]];
      } else {
        // 32-bit pixels take their grey from the first three bytes, and alpha is dropped.
        for (uint32_t x = 0; x < m_width; ++x, in += 4) out[x] = pvl::imaging::GreyLevel(in[0], in[1], in[2]);
      }
    }
  }
  SetGreyRamp(target);
  target.m_paletteSize = 256;
  target.CopyFileInfo(*this);
  return kErrOk;
}

int32_t CImageObject::ConvertToGrey8() {
  if (!IsValid()) return kErrBadParam;
  // A 1-bit image is left unchanged and is not made 8-bit grey.
  if (m_bitsPerPixel == 1) return kErrOk;  // black and white already
  return ConvertInPlace(*this, [&](CImageObject& t) { return MakeGrey8Copy(t); });
}

int32_t CImageObject::Make24BitCopy(CImageObject& target) const {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel == 24) return target.CopyFrom(*this);
  // A 1-bit image is first unpacked to 8 bits with its palette, and the 8-bit path then does the
  // colour expansion.
  if (m_bitsPerPixel == 1) {
    CImageObject eight;
    const int32_t result = UnpackOneBit(*this, eight);
    if (result != kErrOk) return result;
    return eight.Make24BitCopy(target);
  }
  if (m_bitsPerPixel != 8 && m_bitsPerPixel != 32) return kErrBadParam;
  const int32_t result = target.Allocate(m_width, m_height, 24);
  if (result != kErrOk) return result;
  const bool ok = m_bitsPerPixel == 8
                      ? IS40_8BitToRGB(GetPixels(), m_width, m_height, m_palette.data(), target.GetPixels())
                      : IS40_SplitRGBAToRGBPlusA(GetPixels(), m_width, m_height, target.GetPixels(), nullptr);
  if (!ok) return Failed(target);
  target.CopyFileInfo(*this);
  return kErrOk;
}

int32_t CImageObject::ConvertTo24Bit() {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel == 24) return kErrOk;
  return ConvertInPlace(*this, [&](CImageObject& t) { return Make24BitCopy(t); });
}

int32_t CImageObject::Make32BitCopy(CImageObject& target) const {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel == 32) return target.CopyFrom(*this);
  if (m_bitsPerPixel == 1) {
    CImageObject eight;
    const int32_t result = UnpackOneBit(*this, eight);
    if (result != kErrOk) return result;
    return eight.Make32BitCopy(target);
  }
  if (m_bitsPerPixel != 8 && m_bitsPerPixel != 24) return kErrBadParam;
  const int32_t result = target.Allocate(m_width, m_height, 32);
  if (result != kErrOk) return result;
  if (m_bitsPerPixel == 8) {
    if (!IS40_8BitToRGBA(GetPixels(), m_width, m_height, m_palette.data(), target.GetPixels())) return Failed(target);
    // A transparent index replaces the alpha the kit produced. For example, with index 5
    // transparent, pixels of value 5 get alpha 0 and all others 255.
    if (m_transparentIndex >= 0) {
      const uint8_t* in = GetPixels();
      uint8_t* out = target.GetPixels();
      const size_t n = size_t{m_width} * m_height;
      for (size_t i = 0; i < n; ++i)
        out[i * 4 + 3] = static_cast<int32_t>(in[i]) == m_transparentIndex ? 0 : 255;
    }
  } else if (!IS40_RGBToRGBA(GetPixels(), m_width, m_height, target.GetPixels())) {
    return Failed(target);
  }
  target.CopyFileInfo(*this);
  return kErrOk;
}

int32_t CImageObject::ConvertTo32Bit() {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel == 32) return kErrOk;
  return ConvertInPlace(*this, [&](CImageObject& t) { return Make32BitCopy(t); });
}

int32_t CImageObject::ConvertToBitDepth(uint32_t bits) {
  if (!IsValid()) return kErrBadParam;
  // Same depth is success without work. Depth 1 uses the image's stored one-bit threshold, depth 8
  // lets the quantiser choose the palette, and any other depth is rejected.
  if (bits == m_bitsPerPixel) return kErrOk;
  switch (bits) {
    case 1: return ConvertTo1Bit(m_oneBitThreshold, 0);
    case 8: return ConvertTo8Bit(nullptr, 0);
    case 24: return ConvertTo24Bit();
    case 32: return ConvertTo32Bit();
    default: return kErrBadParam;
  }
}
