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

// The RGB pixels, with opaque alpha added when RGBA was asked for.
GlobalBlock WithAlphaIf(bool rgba, GlobalBlock rgb, uint32_t width, uint32_t height) {
  if (!rgba) return rgb;
  return AddAlpha(std::move(rgb), width, height);
}

GlobalBlock ReadMetafileByName(Source& source, uint32_t& width, uint32_t& height, uint32_t bits,
                               int32_t /*tiffPage*/) {
  if (source.Path().empty()) {
    SetLastError(kErrBadParam);
    return nullptr;
  }
  GlobalBlock rgb = IS40_ReadMetafile(source.Path(), width, height, 0, 0);
  return WithAlphaIf(bits == 32, std::move(rgb), width, height);
}

using RgbReader = GlobalBlock (*)(Source& source, uint32_t& width, uint32_t& height, uint32_t bits,
                                  int32_t tiffPage);

// The reader of each file format by the kit's own file-type code. The image
// object's format table (one row per internal code, with depth variants,
// names and public numbers) sits a floor above and may not be included
// here; this reader needs no more than the file format, which the kit's
// code already names, so the kit keeps this look-up of its own.
struct RgbReaderRow {
  int32_t kitFileType;
  RgbReader read;
};

constexpr RgbReaderRow kRgbReaders[] = {
    {kFileJPG, [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) { return IS40_ReadJPG(s, w, h, bits); }},
    {kFilePNG,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) { return IS40_ReadPNG(s, w, h, bits, nullptr); }},
    {kFileTIFF,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t page) {
       return IS40_ReadTIFF(s, w, h, bits, nullptr, page);
     }},
    {kFileGIF,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) {
       int32_t transparent = -1;
       return IS40_ReadGIF(s, w, h, bits, nullptr, transparent);
     }},
    {kFileBMP,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) { return IS40_ReadBMP(s, w, h, bits, nullptr); }},
    {kFilePCX,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) { return IS40_ReadPCX(s, w, h, bits, nullptr); }},
    {kFileTGA,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) { return IS40_ReadTGA(s, w, h, bits, nullptr); }},
    {kFilePSD,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) { return IS40_ReadPSD(s, w, h, bits, nullptr); }},
    // Metafiles are drawn by name; a source without one cannot be drawn.
    {kFileWMF, ReadMetafileByName},
    {kFileEMF, ReadMetafileByName},
    {kFileWBMP,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) {
       GlobalBlock rgb = ReadWBMPAsColour(s, w, h);
       return WithAlphaIf(bits == 32, std::move(rgb), w, h);
     }},
    {kFilePCD,
     [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits, int32_t) {
       GlobalBlock rgb = IS40_ReadPCD(s, w, h, 3);
       return WithAlphaIf(bits == 32, std::move(rgb), w, h);
     }},
};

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
  for (const RgbReaderRow& row : kRgbReaders)
    if (row.kitFileType == type) return row.read(source, width, height, bits, tiffPage);
  SetLastError(kErrBadParam);
  return nullptr;
}
