// Error texts, file facts without the pixels, save formats by depth and
// the palette services of 8-bit images.
#include <array>
#include <cstring>

#include "image/image_object.h"
#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/tiff_codec.h"

using namespace pvl::imaging;

std::string CImageObject::GetImagingErrorText(uint32_t code) { return ErrorText(code); }

uint32_t CImageObject::GetOneBitRowBytes(uint32_t width) {
  return static_cast<uint32_t>((uint64_t{width} + 7) / 8);
}

int32_t CImageObject::GetImageFileInfo(const std::string& path, Size& size, uint32_t& bitsPerPixel) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return IS40_GetLastError();
  int32_t code;
  switch (IS40_GuessFileType(*source)) {
    case kFileBMP: code = kBmp; break;
    case kFileGIF: code = kGif; break;
    case kFileJPG: code = kJpg; break;
    case kFilePNG: code = kPng; break;
    case kFilePCX: code = kPcx; break;
    case kFileTIFF: code = kTif; break;
    case kFileWMF: code = kWmf; break;
    case kFileEMF: code = kEmf; break;
    case kFilePSD: code = kPsd; break;
    default: code = FormatFromExtension(path); break;
  }
  IS40_Seek(*source, 0, 0);
  uint32_t w = 0, h = 0, bits = 0;
  bool ok = false;
  bool known = true;
  switch (code) {
    case kJpg: ok = IS40_GetJPGDims(*source, w, h, bits, nullptr); break;
    case kBmp: ok = IS40_GetBMPDims(*source, w, h, bits, nullptr); break;
    case kPcx: ok = IS40_GetPCXDims(*source, w, h, bits, nullptr); break;
    case kTif: ok = IS40_GetTIFFDims(*source, 0, w, h, bits, nullptr); break;
    case kTga: ok = IS40_GetTGADims(*source, w, h, bits); break;
    case kGif: {
      std::array<PaletteEntry, 256> palette;
      ok = IS40_GetGIFDims(*source, w, h, bits, palette.data());
      break;
    }
    case kPng: {
      int32_t colourType = 0;
      ok = IS40_GetPNGDims(*source, w, h, bits, colourType, nullptr);
      if (ok) {
        uint32_t depth = bits;
        bits = 24;
        if (colourType == kPngRGBA) bits = 32;
        if (colourType == kPngPalette && depth <= 8) bits = 8;
        if (depth == 1) bits = 1;
      }
      break;
    }
    case kWmf:
    case kEmf:
      w = h = 100;
      bits = 24;
      ok = true;
      break;
    case kPsd:
      ok = IS40_GetPSDDims(*source, w, h, bits);
      if (ok) bits = (bits == 0 || bits == 1 || bits == 2 || bits == 8) ? 8 : 24;
      break;
    case kWBmp:
      ok = IS40_GetWBMPDims(*source, w, h);
      bits = 1;
      break;
    default:
      known = false;
      break;
  }
  IS40_CloseSource(source);
  if (!known) return kErrUnexpected;
  if (!ok) return IS40_GetLastError() != kErrOk ? IS40_GetLastError() : kErrUnexpected;
  size = Size{static_cast<int32_t>(w), static_cast<int32_t>(h)};
  bitsPerPixel = bits;
  return kErrOk;
}

int32_t CImageObject::GetSaveFormatForDepth(int32_t code) const {
  uint32_t d = m_bitsPerPixel;
  switch (code) {
    case kBmp: case kBmp8: case kBmp1:
      return d == 1 ? kBmp1 : d == 8 ? kBmp8 : code;
    case kPcx: case kPcx8:
      return (d == 1 || d == 8) ? kPcx8 : code;
    case kPsd: case kPsd8:
      return (d == 1 || d == 8) ? kPsd8 : code;
    case kPng: case kPng8: case kPng1: case kPng32:
      return d == 1 ? kPng1 : d == 8 ? kPng8 : d == 32 ? kPng32 : code;
    case kTif: case kTif8: case kTif1: case kTif32:
      return d == 1 ? kTif1 : d == 8 ? kTif8 : d == 32 ? kTif32 : code;
    case kTga: case kTga8: case kTga32:
      return (d == 1 || d == 8) ? kTga8 : d == 32 ? kTga32 : code;
    case kWmf: case kEmf: case kWBmp: case kGif:
      return code;
    default:
      return 0;
  }
}

int32_t CImageObject::SwapPaletteEntries(uint32_t a, uint32_t b) {
  if (!IsValid() || m_bitsPerPixel != 8 || a >= m_paletteSize || b >= m_paletteSize) return kErrBadParam;
  std::swap(m_palette[a], m_palette[b]);
  uint8_t* p = GetPixels();
  const uint8_t ia = static_cast<uint8_t>(a), ib = static_cast<uint8_t>(b);
  for (size_t i = 0, n = GetBufferSize(); i < n; ++i) {
    if (p[i] == ia) p[i] = ib;
    else if (p[i] == ib) p[i] = ia;
  }
  // The transparent entry moves with its colour.
  if (m_transparentIndex == static_cast<int32_t>(a)) m_transparentIndex = static_cast<int32_t>(b);
  else if (m_transparentIndex == static_cast<int32_t>(b)) m_transparentIndex = static_cast<int32_t>(a);
  pvl::imaging::SetLastError(kErrOk);
  return kErrOk;
}

int32_t CImageObject::FindTransparentCandidate() const {
  if (!IsValid() || m_bitsPerPixel != 8) return -1;
  std::array<size_t, 256> counts{};
  const uint8_t* p = GetPixels();
  for (size_t i = 0, n = GetBufferSize(); i < n; ++i) ++counts[p[i]];
  int32_t best = -1;
  for (int32_t i = 0; i < 256; ++i) {
    if (counts[i] == 0 || m_palette[i].fourth == 255) continue;
    if (best < 0 || counts[i] > counts[best]) best = i;
  }
  return best;
}

int32_t CImageObject::GetHighestUsedIndex() const {
  if (!IsValid() || m_bitsPerPixel != 8) return -1;
  uint8_t highest = 0;
  const uint8_t* p = GetPixels();
  for (size_t i = 0, n = GetBufferSize(); i < n && highest != 255; ++i) highest = std::max(highest, p[i]);
  return highest;
}

int32_t CImageObject::GetRepresentativePalette(PaletteEntry* palette) const {
  if (!IsValid() || palette == nullptr) return kErrBadParam;
  if (m_bitsPerPixel == 1 || m_bitsPerPixel == 8) {
    std::memcpy(palette, m_palette.data(), sizeof(m_palette));
    return kErrOk;
  }
  // The quantizer's palette of the pixels; a 32-bit image goes through 24.
  CImageObject rgb;
  const CImageObject* source = this;
  if (m_bitsPerPixel == 32) {
    int32_t result = Make24BitCopy(rgb);
    if (result != kErrOk) return result;
    source = &rgb;
  }
  CImageObject indexed;
  int32_t result = const_cast<CImageObject*>(source)->Make8BitCopy(indexed, nullptr, 0, false);
  if (result != kErrOk) return result;
  std::memcpy(palette, indexed.GetPalette(), 256 * sizeof(PaletteEntry));
  return kErrOk;
}
