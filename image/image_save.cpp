// File output: Save and the writers of each format code.
#include <memory>

#include "image/image_object.h"
#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/metafile.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/tiff_codec.h"

using namespace pvl::imaging;

namespace {

// Gamma the PNG writers store for colour images.
constexpr double kPngFileGamma = 0.345;

bool HasWriter(int32_t code) {
  return code >= 0 && code < CImageObject::kNone && code != CImageObject::kEps &&
         code != CImageObject::kPs && code != CImageObject::kPdf && code != CImageObject::kPcd;
}

}  // namespace

Density CImageObject::DensityFor(int32_t code) const {
  auto perMetre = [this](double value) {
    return m_resolutionUnit == 2 ? value * 100 / 2.54 : m_resolutionUnit == 3 ? value * 100 : 0.0;
  };
  switch (code) {
    case kJpg:
    case kJpg8: {
      // JFIF counts units 0 (none), 1 (per inch), 2 (per cm). Resolutions
      // without a unit are what the resolution options set: dots per inch.
      // A file that only stated square pixels (JFIF's usual 1:1 without a
      // unit) keeps saying so instead of claiming 1 dot per inch.
      const bool squarePixelsOnly =
          m_resolutionUnit == 1 && m_xResolution <= 1 && m_yResolution <= 1;
      int32_t jfif = m_resolutionUnit == 3 ? 2 : squarePixelsOnly ? 0 : 1;
      return Density{m_xResolution, m_yResolution, jfif};
    }
    case kBmp:
    case kBmp8:
      return Density{perMetre(m_xResolution), perMetre(m_yResolution), 1};
    case kPng:
    case kPng8:
    case kPng1:
    case kPng32:
      if (m_resolutionUnit == 2 || m_resolutionUnit == 3)
        return Density{perMetre(m_xResolution), perMetre(m_yResolution), 1};
      return Density{m_xResolution, m_yResolution, 0};
    case kTif:
    case kTif8:
    case kTif1:
    case kTif32:
      return Density{m_xResolution, m_yResolution, m_resolutionUnit};
    default:
      return Density{0, 0, 1};
  }
}

int32_t CImageObject::TIFFCompressionForDepth(uint32_t bitsPerPixel) const {
  int32_t c = m_tiffCompression;
  switch (bitsPerPixel) {
    case 1: return (c == 0 || c == 7) ? 1 : c;
    case 8: return (c == 0 || c == 2 || c == 3 || c == 4) ? 1 : c;
    default: return (c == 0 || c == 2 || c == 3 || c == 4 || c == 32771) ? 1 : c;
  }
}

void CImageObject::CopyWriterSettings(const CImageObject& source) {
  m_oneBitThreshold = source.m_oneBitThreshold;
  m_jpegQuality = source.m_jpegQuality;
  m_progressiveJPEG = source.m_progressiveJPEG;
  m_xResolution = source.m_xResolution;
  m_yResolution = source.m_yResolution;
  m_resolutionUnit = source.m_resolutionUnit;
  m_tiffCompression = source.m_tiffCompression;
  m_bmpRLE = source.m_bmpRLE;
  m_maxReadWidth = source.m_maxReadWidth;
  m_maxReadHeight = source.m_maxReadHeight;
}

int32_t CImageObject::Save(const std::string& path, int32_t code) {
  if (!IsValid()) return kErrBadParam;
  if (path.empty()) return kErrFileOpen;
  if (code == kNone) code = FormatFromExtension(path);
  // Nothing is created for a format that has no writer: an empty file
  // under the target's name would pass for a saved image.
  if (!HasWriter(code)) return kErrBadParam;
  DestPtr dest = IS40_OpenFileDest(path);
  if (!dest) return IS40_GetLastError();
  int32_t result = WriteToDest(*dest, code);
  int32_t closed = IS40_CloseDest(dest, result == kErrOk);
  return result != kErrOk ? result : closed;
}

int32_t CImageObject::WriteToDest(Dest& dest, int32_t code) {
  if (!IsValid()) return kErrBadParam;
  const CImageObject* source = this;
  CImageObject temp;
  auto depthSource = [&](uint32_t bits) -> int32_t {
    if (m_bitsPerPixel == bits) return kErrOk;
    temp.CopyWriterSettings(*this);
    int32_t result = bits == 24 ? Make24BitCopy(temp) : Make32BitCopy(temp);
    source = &temp;
    return result;
  };
  Density density = DensityFor(code);
  int32_t result = kErrOk;
  switch (code) {
    case kJpg: case kBmp: case kPcx: case kPng: case kTif: case kTga: case kWmf: case kEmf: case kPsd:
      result = depthSource(24);
      break;
    case kPng32: case kTif32: case kTga32:
      result = depthSource(32);
      break;
    default:
      break;
  }
  if (result != kErrOk) return result;
  const uint8_t* pixels = source->GetPixels();
  uint32_t w = source->m_width, h = source->m_height;
  size_t row = source->GetBytesPerRow();
  pvl::imaging::SetLastError(kErrOk);
  switch (code) {
    case kJpg:
      return IS40_WriteJPG(dest, pixels, w, h, 24, row, m_jpegQuality, density, m_progressiveJPEG);
    case kBmp:
      return IS40_WriteBMP(dest, pixels, w, h, 24, row, 16777216, nullptr, density, 0);
    case kPcx:
      return IS40_WritePCX(dest, pixels, w, h, 24, row, nullptr, density);
    case kPng:
      return IS40_WritePNG(dest, pixels, w, h, 8, row, 0, nullptr, kPngRGB, kPngFileGamma, density, 0);
    case kPng32:
      return IS40_WritePNG(dest, pixels, w, h, 8, row, 0, nullptr, kPngRGBA, kPngFileGamma, density, 0);
    case kTif:
    case kTif32:
      return IS40_WriteTIFF(dest, pixels, w, h, code == kTif ? 24 : 32, row, nullptr,
                            TIFFCompressionForDepth(code == kTif ? 24 : 32), density);
    case kTga:
    case kTga32:
      return IS40_WriteTGA(dest, pixels, w, h, code == kTga ? 24 : 32, row, nullptr);
    case kWmf:
    case kEmf:
      return IS40_WriteRGBToMetafile(dest, pixels, w, h, row, code == kWmf ? 0 : 1);
    case kPsd:
      return IS40_WritePSD(dest, pixels, w, h, 24, row, nullptr);
    case kWBmp:
      temp.CopyWriterSettings(*this);
      result = MakeTwoColourCopy(temp, m_oneBitThreshold);
      if (!temp.IsValid()) return result != kErrOk ? result : kErrOutOfMemory;
      return temp.WritePaletted(dest, kWBmp);
    case kTif1:
    case kPng1:
    case kBmp1:
      return WriteOneBit(dest, code);
    case kGif:
      return WriteGIF(dest);
    case kJpg8:
      temp.CopyWriterSettings(*this);
      result = MakeGrey8Copy(temp);
      if (result != kErrOk) return result;
      return temp.WritePaletted(dest, kJpg8);
    case kBmp8: case kPcx8: case kPng8: case kTif8: case kTga8: case kPsd8:
      temp.CopyWriterSettings(*this);
      result = Make8BitCopy(temp, nullptr, 0, true);
      if (result != kErrOk) return result;
      return temp.WritePaletted(dest, code);
    default:
      return kErrBadParam;
  }
}

int32_t CImageObject::WritePaletted(Dest& dest, int32_t code) {
  if (!IsValid() || m_bitsPerPixel != 8) return kErrUnexpected;
  const uint8_t* pixels = GetPixels();
  uint32_t w = m_width, h = m_height;
  size_t row = GetBytesPerRow();
  Density density = DensityFor(code);
  switch (code) {
    case kBmp8:
      return IS40_WriteBMP(dest, pixels, w, h, 8, row, m_paletteSize, m_palette.data(), density,
                           m_bmpRLE ? kBmpWriteRLE : 0);
    case kPcx8:
      return IS40_WritePCX(dest, pixels, w, h, 8, row, m_palette.data(), density);
    case kPng8: {
      if (m_paletteSize > 16 || m_paletteSize < 3)
        return IS40_WritePNG(dest, pixels, w, h, 8, row, m_paletteSize, m_palette.data(), kPngPalette,
                             kPngFileGamma, density, 0);
      size_t packedRow = (size_t{w} + 1) / 2;
      std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[packedRow * h]);
      if (!packed) return kErrOutOfMemory;
      IS40_Pack8BitBuffer(pixels, w, h, row, packed.get());
      bool transparent = m_transparentIndex != -1 || FindTransparentCandidate() != -1;
      return IS40_WritePNG(dest, packed.get(), w, h, 4, packedRow, m_paletteSize, m_palette.data(),
                           kPngPalette, kPngFileGamma, density, transparent ? kPngWriteTransparency : 0);
    }
    case kTif8:
      return IS40_WriteTIFF(dest, pixels, w, h, 8, row, m_palette.data(), TIFFCompressionForDepth(8), density);
    case kTga8:
      return IS40_WriteTGA(dest, pixels, w, h, 8, row, m_palette.data());
    case kPsd8:
      return IS40_WritePSD(dest, pixels, w, h, 8, row, m_palette.data());
    case kWBmp:
      return IS40_WriteWBMP(dest, pixels, w, h, row);
    case kJpg8:
      return IS40_WriteJPG(dest, pixels, w, h, 8, row, m_jpegQuality, density, m_progressiveJPEG);
    default:
      return kErrBadParam;
  }
}

int32_t CImageObject::WriteOneBit(Dest& dest, int32_t code) {
  if (!IsValid()) return kErrOk;
  CImageObject copy;
  int32_t result = Make1BitCopy(copy, m_oneBitThreshold, 0);
  if (result != kErrOk) return result;
  const uint8_t* pixels = copy.GetPixels();
  uint32_t w = copy.m_width, h = copy.m_height;
  size_t row = copy.GetBytesPerRow();
  Density density = DensityFor(code);
  switch (code) {
    case kTif1: {
      const PaletteEntry& first = copy.m_palette[0];
      int32_t photometric = (first.red == 0 && first.green == 0 && first.blue == 0) ? 1 : 0;
      return IS40_WriteTIFF(dest, pixels, w, h, 1, row, copy.m_palette.data(), TIFFCompressionForDepth(1),
                            density, photometric);
    }
    case kPng1:
      return IS40_WritePNG(dest, pixels, w, h, 1, row, 2, copy.m_palette.data(), kPngPalette, 0, density, 0);
    case kBmp1:
      return IS40_WriteBMP(dest, pixels, w, h, 1, row, 2, copy.m_palette.data(), Density{0, 0, 1}, 0);
    default:
      return kErrBadParam;
  }
}

int32_t CImageObject::WriteGIF(Dest& dest) {
  if (!IsValid()) return kErrOk;
  CImageObject temp;
  CImageObject* source = this;
  int32_t transparent = -1;
  int32_t result = kErrOk;
  switch (m_bitsPerPixel) {
    case 8:
      transparent = m_transparentIndex != -1 ? m_transparentIndex : FindTransparentCandidate();
      break;
    case 32:
      result = Make8BitCopy(temp, nullptr, 0, true);
      source = &temp;
      if (result == kErrOk) transparent = temp.FindTransparentCandidate();
      break;
    default:
      result = Make8BitCopy(temp, nullptr, 0, false);
      source = &temp;
      break;
  }
  if (result != kErrOk) return result;
  // GIF files of this system never have index 0 transparent: it is moved
  // to 1 by swapping the two entries.
  if (transparent == 0 && source->m_paletteSize >= 2 && source->SwapPaletteEntries(0, 1) == kErrOk)
    transparent = 1;
  uint32_t bits = 1;
  uint32_t highest = source->m_paletteSize > 0 ? source->m_paletteSize - 1 : 0;
  while (bits < 8 && (highest >> bits) != 0) ++bits;
  return IS40_WriteGIF(dest, source->GetPixels(), source->m_width, source->m_height,
                       source->GetBytesPerRow(), 0, transparent, bits, source->m_palette.data());
}
