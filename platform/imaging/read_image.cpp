#include "platform/imaging/read_image.h"

#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/kit_types.h"
#include "platform/imaging/metafile.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/tiff_codec.h"

using namespace pvl::imaging;

namespace {

// RGB to RGBA with opaque alpha, for readers that only give RGB.
GlobalBlock AddAlpha(GlobalBlock rgb, uint32_t width, uint32_t height) {
  if (!rgb) return rgb;
  GlobalBlock out = AllocGlobalBlock(size_t{width} * height * 4);
  if (!out) {
    SetLastError(kErrOutOfMemory);
    return out;
  }
  for (size_t i = 0, n = size_t{width} * height; i < n; ++i) {
    std::copy(rgb.get() + i * 3, rgb.get() + i * 3 + 3, out.get() + i * 4);
    out.get()[i * 4 + 3] = 255;
  }
  return out;
}

GlobalBlock ReadWBMPAsColour(Source& source, uint32_t& width, uint32_t& height) {
  PaletteEntry palette[256];
  GlobalBlock indices = IS40_ReadWBMP(source, width, height, palette);
  if (!indices) return indices;
  GlobalBlock out = AllocGlobalBlock(size_t{width} * height * 3);
  if (!out) {
    SetLastError(kErrOutOfMemory);
    return out;
  }
  for (size_t i = 0, n = size_t{width} * height; i < n; ++i) {
    const PaletteEntry& e = palette[indices.get()[i] & 1];
    out.get()[i * 3] = e.red;
    out.get()[i * 3 + 1] = e.green;
    out.get()[i * 3 + 2] = e.blue;
  }
  return out;
}

}  // namespace

GlobalBlock IS40_ReadImage(Source& source, uint32_t& width, uint32_t& height, bool rgba,
                           int32_t tiffPage) {
  width = height = 0;
  uint32_t bits = rgba ? 32 : 24;
  int32_t type = IS40_GuessFileType(source);
  if (!source.Seek(0, 0)) {
    SetLastError(kErrFileRead);
    return nullptr;
  }
  int32_t transparent = -1;
  GlobalBlock rgb;
  switch (type) {
    case kFileJPG: return IS40_ReadJPG(source, width, height, bits);
    case kFilePNG: return IS40_ReadPNG(source, width, height, bits, nullptr);
    case kFileTIFF: return IS40_ReadTIFF(source, width, height, bits, nullptr, tiffPage);
    case kFileGIF: return IS40_ReadGIF(source, width, height, bits, nullptr, transparent);
    case kFileBMP: return IS40_ReadBMP(source, width, height, bits, nullptr);
    case kFilePCX: return IS40_ReadPCX(source, width, height, bits, nullptr);
    case kFileTGA: return IS40_ReadTGA(source, width, height, bits, nullptr);
    case kFilePSD: return IS40_ReadPSD(source, width, height, bits, nullptr);
    case kFileWMF:
    case kFileEMF:
      if (source.Path().empty()) break;
      rgb = IS40_ReadMetafile(source.Path(), width, height, 0, 0);
      return rgba ? AddAlpha(std::move(rgb), width, height) : std::move(rgb);
    case kFileWBMP:
      rgb = ReadWBMPAsColour(source, width, height);
      return rgba ? AddAlpha(std::move(rgb), width, height) : std::move(rgb);
    case kFilePCD:
      rgb = IS40_ReadPCD(source, width, height, 3);
      return rgba ? AddAlpha(std::move(rgb), width, height) : std::move(rgb);
    default:
      break;
  }
  SetLastError(kErrBadParam);
  return nullptr;
}
