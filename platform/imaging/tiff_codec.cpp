#include "platform/imaging/tiff_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/decoded_image.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/tiff_samples.h"
#include "platform/imaging/tiff_stream.h"

using namespace pvl::imaging;

namespace {

// Opens the file on a page, reading from the source as libtiff asks.
TiffPtr OpenPage(Source& source, TiffStream& stream, int32_t page, bool inMemory = false) {
  if (page < 0 || !stream.OpenRead(source, inMemory)) return nullptr;
  TiffPtr tif = stream.Open(inMemory ? "r" : "rm");
  if (!tif) return nullptr;
  if (page > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page))) return nullptr;
  return tif;
}

struct PageInfo {
  uint32_t width = 0, height = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA when the first extra
  // sample is alpha, else 0.
  uint16_t alpha = 0;
};

PageInfo GetPageInfo(TIFF* tif) {
  PageInfo p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
    p.photometric = p.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  p.tiled = TIFFIsTiled(tif);
  uint16_t extras = 0;
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras != 0 && kinds &&
      (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA))
    p.alpha = kinds[0];
  return p;
}

// The colour samples of a grey or RGB page that also holds alpha, of 8 or
// 16 bits a sample; 0 for any other page.
uint32_t ColoursBesideAlpha(const PageInfo& p) {
  const bool grey = p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE;
  const uint32_t colours = grey ? 1 : p.photometric == PHOTOMETRIC_RGB ? 3 : 0;
  if (colours == 0 || p.alpha == 0 || p.spp <= colours || (p.bps != 8 && p.bps != 16)) return 0;
  return colours;
}

uint32_t BitsPerPixelOf(const PageInfo& p) {
  if (p.photometric == PHOTOMETRIC_PALETTE) return p.bps <= 8 ? 8 : 16;
  // Grey or colour with alpha reads as RGBA whatever its sample size, so
  // that the content guess keeps the alpha.
  if (ColoursBesideAlpha(p) != 0) return 32;
  if (p.spp == 1) return p.bps == 1 ? 1 : p.bps <= 8 ? 8 : p.bps;
  if (p.spp >= 4 && p.bps == 8) return 32;
  if (p.spp == 3 && p.bps == 8) return 24;
  return static_cast<uint32_t>(p.spp) * p.bps;
}

// Decodes whole strips of 8-bit RGB(A) rows straight into their place in
// the pixel buffer. An uncompressed strip whose byte count is short of its
// rows goes row by row, so it fails as a row read of it does.
bool ReadRgbStrips(TIFF* tif, const PageInfo& p, size_t rowBytes, uint8_t* pixels) {
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > p.height) rowsPerStrip = p.height;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  uint32_t strips = TIFFNumberOfStrips(tif);
  for (uint32_t y = 0; y < p.height;) {
    uint32_t strip = y / rowsPerStrip;
    uint32_t rows = std::min(rowsPerStrip - y % rowsPerStrip, p.height - y);
    uint8_t* out = pixels + rowBytes * y;
    size_t size = rowBytes * rows;
    bool whole = y % rowsPerStrip == 0 && strip < strips &&
                 (compression != COMPRESSION_NONE || TIFFGetStrileByteCount(tif, strip) >= size);
    if (whole) {
      if (TIFFReadEncodedStrip(tif, strip, out, static_cast<tmsize_t>(size)) != static_cast<tmsize_t>(size))
        return false;
      y += rows;
      continue;
    }
    if (TIFFReadScanline(tif, out, y, 0) < 0) return false;
    ++y;
  }
  return true;
}

// Single-sample pages of up to 8 bits, and 8-bit RGB(A), read by scanline
// so that indices, grey levels and unassociated alpha stay exact.
bool ReadRawScanlines(TIFF* tif, const PageInfo& p, DecodedImage& image) {
  bool single = p.spp == 1 && p.bps <= 8 &&
                (p.photometric == PHOTOMETRIC_PALETTE || p.photometric == PHOTOMETRIC_MINISBLACK ||
                 p.photometric == PHOTOMETRIC_MINISWHITE);
  bool rgb = p.photometric == PHOTOMETRIC_RGB && p.bps == 8 && (p.spp == 3 || p.spp == 4) &&
             p.planar == PLANARCONFIG_CONTIG && p.alpha != EXTRASAMPLE_ASSOCALPHA;
  if (!single && !rgb) return false;
  if (p.bps != 1 && p.bps != 2 && p.bps != 4 && p.bps != 8) return false;
  DecodedImage::Kind kind = single ? DecodedImage::kIndexed : p.spp == 3 ? DecodedImage::kRGB : DecodedImage::kRGBA;
  if (!image.Allocate(p.width, p.height, kind)) return false;
  tmsize_t lineSize = TIFFScanlineSize(tif);
  size_t expected = (size_t{p.width} * p.spp * p.bps + 7) / 8;
  if (lineSize <= 0 || static_cast<size_t>(lineSize) < expected) {
    SetLastError(kErrBadTIFF);
    return false;
  }
  size_t rowBytes = size_t{p.width} * image.BytesPerPixel();
  uint32_t levels = 1u << p.bps;
  if (!single) {
    if (!ReadRgbStrips(tif, p, rowBytes, image.pixels.get())) {
      SetLastError(kErrBadTIFF);
      return false;
    }
  } else {
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    for (uint32_t y = 0; y < p.height; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
        SetLastError(kErrBadTIFF);
        return false;
      }
      uint8_t* out = image.pixels.get() + rowBytes * y;
      for (uint32_t x = 0; x < p.width; ++x) {
        uint32_t bit = x * p.bps;
        uint32_t v = (line[bit >> 3] >> (8 - p.bps - (bit & 7))) & (levels - 1);
        out[x] = static_cast<uint8_t>(v);
      }
    }
  }
  if (p.photometric == PHOTOMETRIC_PALETTE) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
      SetLastError(kErrBadTIFF);
      return false;
    }
    // Old writers store 8-bit values in the 16-bit map.
    bool eightBit = true;
    for (uint32_t i = 0; i < levels; ++i)
      if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
    for (uint32_t i = 0; i < levels; ++i) {
      auto scale = [eightBit](uint16_t v) { return static_cast<uint8_t>(eightBit ? v : v >> 8); };
      image.palette[i] = PaletteEntry{scale(b[i]), scale(g[i]), scale(r[i]), 255};
    }
  } else {
    FillGreyRamp(image.palette.data(), levels);
    if (p.photometric == PHOTOMETRIC_MINISWHITE) std::reverse(image.palette.begin(), image.palette.begin() + levels);
  }
  image.paletteSize = levels;
  return true;
}

// CMYK of more than 8 bits a sample and CIE L*a*b*, which libtiff's RGBA
// reading refuses or draws with the wrong white. False with no error set
// for any other page.
bool ReadConverted(TIFF* tif, const PageInfo& p, DecodedImage& image) {
  uint16_t inks = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
  bool cmyk = p.photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK && p.spp >= 4 && p.bps > 8 &&
              p.bps <= 16;
  bool lab = p.photometric == PHOTOMETRIC_CIELAB && p.spp >= 3 && (p.bps == 8 || p.bps == 16);
  if (!cmyk && !lab) return false;
  TiffSampleRows rows;
  if (!rows.Start(tif, p.width, p.height, p.bps, p.spp, p.planar)) {
    SetLastError(kErrBadTIFF);
    return false;
  }
  if (!image.Allocate(p.width, p.height, DecodedImage::kRGB)) return false;
  size_t rowBytes = size_t{p.width} * 3;
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint16_t* samples = rows.Next();
    if (!samples) {
      SetLastError(kErrBadTIFF);
      return false;
    }
    uint8_t* out = image.pixels.get() + rowBytes * y;
    if (cmyk) CmykToRgb(samples, p.spp, (1u << p.bps) - 1, p.width, out);
    else CieLabToRgb(samples, p.spp, p.bps, p.width, out);
  }
  return true;
}

// Grey or RGB of 8 or 16 bits a sample with alpha, but for 8-bit RGB with
// alpha not multiplied in, one plane, in strips (ReadRawScanlines). libtiff's
// RGBA reading gives colours multiplied by alpha, which the kit's RGBA
// (alpha not multiplied) would show darker, and drops the alpha of grey.
// Where the file multiplied the colours by alpha they are taken out again.
// False with no error set for any other page.
bool ReadWithAlpha(TIFF* tif, const PageInfo& p, DecodedImage& image) {
  const uint32_t colours = ColoursBesideAlpha(p);
  if (colours == 0) return false;
  TiffSampleRows rows;
  if (!rows.Start(tif, p.width, p.height, p.bps, p.spp, p.planar)) {
    SetLastError(kErrBadTIFF);
    return false;
  }
  if (!image.Allocate(p.width, p.height, DecodedImage::kRGBA)) return false;
  const size_t rowBytes = size_t{p.width} * 4;
  const uint32_t max = (1u << p.bps) - 1;
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint16_t* samples = rows.Next();
    if (!samples) {
      SetLastError(kErrBadTIFF);
      return false;
    }
    AlphaSamplesToRgba(samples, p.spp, colours, max, p.alpha == EXTRASAMPLE_ASSOCALPHA,
                       p.photometric == PHOTOMETRIC_MINISWHITE, p.width, image.pixels.get() + rowBytes * y);
  }
  return true;
}

bool ReadRGBA(TIFF* tif, const PageInfo& p, DecodedImage& image) {
  if (!image.Allocate(p.width, p.height, DecodedImage::kRGBA)) return false;
  // Asked for the page's own orientation, libtiff gives the rows as they are
  // stored, as every other reading here does: the orientation tag is the
  // caller's to apply (asked for top-left, libtiff would apply only its
  // flips, and a caller applying the tag would apply them twice).
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  char message[1024];
  if (!TIFFRGBAImageOK(tif, message) ||
      !TIFFReadRGBAImageOriented(tif, p.width, p.height, reinterpret_cast<uint32_t*>(image.pixels.get()),
                                 orientation, 1)) {
    SetLastError(kErrBadTIFF);
    return false;
  }
  return true;
}

// The header of the page the handle stands on.
void PageHeaderOf(TIFF* tif, uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel, Density* density) {
  PageInfo p = GetPageInfo(tif);
  width = p.width;
  height = p.height;
  bitsPerPixel = BitsPerPixelOf(p);
  if (density) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    *density = Density{};
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
      TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
      *density = Density{x, y, unit};
    }
  }
}

// Decodes the page the handle stands on. mapped() gives a handle on the
// same page of the file read into memory, or null.
template <typename Mapped>
GlobalBlock ReadCurrentPage(TIFF* tif, Mapped&& mapped, uint32_t& width, uint32_t& height, uint32_t bitsPerPixel,
                            PaletteEntry* palette) {
  width = height = 0;
  SetLastError(kErrOk);
  PageInfo p = GetPageInfo(tif);
  if (!SizeAllowed(p.width, p.height, 32)) {
    SetLastError(p.width == 0 || p.height == 0 ? kErrBadTIFF : kErrOutOfMemory);
    return nullptr;
  }
  DecodedImage image;
  bool done = !p.tiled && ReadRawScanlines(tif, p, image);
  if (!done && IS40_GetLastError() == kErrOk) done = ReadConverted(tif, p, image);
  if (!done && IS40_GetLastError() == kErrOk) done = ReadWithAlpha(tif, p, image);
  if (!done && IS40_GetLastError() == kErrOk) {
    if (p.tiled && p.compression == COMPRESSION_NONE) {
      // libtiff's RGBA reading of uncompressed tiles works on a mapped file
      // only: these few files are read into memory.
      TIFF* inMemory = mapped();
      if (!inMemory) {
        SetLastError(kErrBadTIFF);
        return nullptr;
      }
      done = ReadRGBA(inMemory, p, image);
    } else {
      done = ReadRGBA(tif, p, image);
    }
  }
  if (!done) return nullptr;
  if (bitsPerPixel == 1) {
    // Ink is a set bit: the caller's palette is white, black.
    Palette two{};
    GlobalBlock bits = AdaptDepth(image, 1, two.data(), nullptr);
    if (!bits) return nullptr;
    auto light = [](const PaletteEntry& e) { return e.red * 299 + e.green * 587 + e.blue * 114; };
    if (light(two[1]) > light(two[0])) {
      size_t size = (size_t{p.width} + 7) / 8 * p.height;
      for (size_t i = 0; i < size; ++i) bits.get()[i] = static_cast<uint8_t>(~bits.get()[i]);
    }
    if (palette) {
      palette[0] = PaletteEntry{255, 255, 255, 255};
      palette[1] = PaletteEntry{0, 0, 0, 255};
    }
    width = p.width;
    height = p.height;
    return bits;
  }
  GlobalBlock pixels = AdaptDepth(image, bitsPerPixel, palette, nullptr);
  if (!pixels) return nullptr;
  width = p.width;
  height = p.height;
  SetLastError(kErrOk);
  return pixels;
}

}  // namespace

bool IS40_GetTIFFDims(Source& source, int32_t page, uint32_t& width, uint32_t& height,
                      uint32_t& bitsPerPixel, Density* density) {
  TiffStream stream;
  TiffPtr tif = OpenPage(source, stream, page);
  if (!tif) {
    SetLastError(kErrBadTIFF);
    return false;
  }
  PageHeaderOf(tif.get(), width, height, bitsPerPixel, density);
  SetLastError(kErrOk);
  return true;
}

int32_t IS40_GetTIFFPageCount(Source& source) {
  TiffStream stream;
  TiffPtr tif = OpenPage(source, stream, 0);
  if (!tif) {
    SetLastError(kErrBadTIFF);
    return 0;
  }
  SetLastError(kErrOk);
  return static_cast<int32_t>(TIFFNumberOfDirectories(tif.get()));
}

bool IS40_GetTIFFTag(Source& source, int32_t page, uint32_t tag, uint32_t& value) {
  TiffStream stream;
  TiffPtr tif = OpenPage(source, stream, page);
  if (!tif) {
    SetLastError(kErrBadTIFF);
    return false;
  }
  SetLastError(kErrOk);
  const TIFFField* field = TIFFFieldWithTag(tif.get(), tag);
  if (!field || TIFFFieldPassCount(field) || TIFFFieldReadCount(field) != 1) return false;
  switch (TIFFFieldDataType(field)) {
    case TIFF_SHORT: {
      uint16_t v = 0;
      if (!TIFFGetField(tif.get(), tag, &v)) return false;
      value = v;
      return true;
    }
    case TIFF_LONG: {
      uint32_t v = 0;
      if (!TIFFGetField(tif.get(), tag, &v)) return false;
      value = v;
      return true;
    }
    default:
      return false;
  }
}

GlobalBlock IS40_ReadTIFF(Source& source, uint32_t& width, uint32_t& height,
                          uint32_t bitsPerPixel, PaletteEntry* palette, int32_t page) {
  width = height = 0;
  SetLastError(kErrOk);
  TiffStream stream;
  TiffPtr tif = OpenPage(source, stream, page);
  if (!tif) {
    SetLastError(kErrBadTIFF);
    return nullptr;
  }
  TiffStream mappedStream;
  TiffPtr mapped;
  return ReadCurrentPage(
      tif.get(),
      [&]() -> TIFF* {
        mapped = OpenPage(source, mappedStream, page, true);
        return mapped.get();
      },
      width, height, bitsPerPixel, palette);
}

int32_t IS40_TIFFCompressionUsed(int32_t compression, uint32_t bitsPerPixel) {
  auto fallback = [bitsPerPixel] { return bitsPerPixel == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW; };
  switch (compression) {
    case COMPRESSION_NONE:
      return compression;
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return bitsPerPixel == 1 ? compression : fallback();
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      break;
    case COMPRESSION_JPEG:
      if (bitsPerPixel != 24) return fallback();
      break;
    case COMPRESSION_PIXARLOG:
      if (bitsPerPixel != 24 && bitsPerPixel != 32) return fallback();
      break;
    default:
      // Run-length CCITT variants and anything else libtiff only decodes.
      return fallback();
  }
  return TIFFIsCODECConfigured(static_cast<uint16_t>(compression)) ? compression : fallback();
}

namespace {

bool ValidPage(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitsPerPixel, size_t rowBytes,
               const PaletteEntry* palette) {
  return pixels && width != 0 && height != 0 &&
         (bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32) &&
         (bitsPerPixel != 8 || palette) && rowBytes >= RowBytes(width, bitsPerPixel);
}

// Writes one page as the handle's next directory; false when libtiff fails.
bool WritePage(TIFF* t, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
               size_t rowBytes, const PaletteEntry* palette, int32_t compression, const Density& density,
               int32_t photometric) {
  uint16_t used = static_cast<uint16_t>(IS40_TIFFCompressionUsed(compression, bitsPerPixel));
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_COMPRESSION, used);
  std::vector<uint16_t> map;
  switch (bitsPerPixel) {
    case 1:
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric == 0 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
      break;
    case 8:
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      map.resize(768);
      for (int i = 0; i < 256; ++i) {
        map[i] = static_cast<uint16_t>(palette[i].red * 257);
        map[256 + i] = static_cast<uint16_t>(palette[i].green * 257);
        map[512 + i] = static_cast<uint16_t>(palette[i].blue * 257);
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
      break;
    default: {
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, bitsPerPixel / 8);
      if (used == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 75);
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      }
      if (bitsPerPixel == 32) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
      }
      break;
    }
  }
  if (used == COMPRESSION_LZW || used == COMPRESSION_ADOBE_DEFLATE || used == COMPRESSION_DEFLATE)
    TIFFSetField(t, TIFFTAG_PREDICTOR, bitsPerPixel >= 24 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
  if (density.x > 0 && density.y > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(static_cast<uint32_t>(density.x)));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(static_cast<uint32_t>(density.y)));
    uint16_t unit = density.unit >= 1 && density.unit <= 3 ? static_cast<uint16_t>(density.unit) : RESUNIT_NONE;
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
  }
  uint32_t rowsPerStrip = used == COMPRESSION_JPEG ? std::max<uint32_t>(16, TIFFDefaultStripSize(t, 0) / 16 * 16)
                                                   : TIFFDefaultStripSize(t, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  std::vector<uint8_t> line(RowBytes(width, bitsPerPixel));
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(line.data(), pixels + rowBytes * y, line.size());
    if (TIFFWriteScanline(t, line.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(t) != 0;
}

// Opens the stream in the mode, writes one page and closes the handle;
// kErrOk or the kit error, also stored as the last error.
int32_t WritePageTo(TiffStream& stream, const char* mode, const uint8_t* pixels, uint32_t width, uint32_t height,
                    uint32_t bitsPerPixel, size_t rowBytes, const PaletteEntry* palette, int32_t compression,
                    const Density& density, int32_t photometric) {
  if (!ValidPage(pixels, width, height, bitsPerPixel, rowBytes, palette)) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  TiffPtr tif = stream.Open(mode);
  if (!tif) {
    SetLastError(kErrTIFFInternal);
    return kErrTIFFInternal;
  }
  if (!WritePage(tif.get(), pixels, width, height, bitsPerPixel, rowBytes, palette, compression, density,
                 photometric)) {
    const int32_t code = stream.WriteFailed() ? kErrFileWrite : kErrTIFFInternal;
    SetLastError(code);
    return code;
  }
  SetLastError(kErrOk);
  return kErrOk;
}

}  // namespace

int32_t IS40_WriteTIFF(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                       uint32_t bitsPerPixel, size_t rowBytes, const PaletteEntry* palette,
                       int32_t compression, const Density& density, int32_t photometric) {
  // Strips go to the destination as they are encoded; libtiff comes back to
  // the header to point it at the directory it writes last.
  TiffStream stream;
  stream.OpenWrite(dest);
  const int32_t written = WritePageTo(stream, "w", pixels, width, height, bitsPerPixel, rowBytes, palette,
                                      compression, density, photometric);
  if (written != kErrOk) return written;
  if (stream.WriteFailed() || !stream.SeekDestToEnd()) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  SetLastError(kErrOk);
  return kErrOk;
}

namespace pvl::imaging {

TiffPageWalk::TiffPageWalk(Source& source) : source_(source) {}

bool TiffPageWalk::Open() {
  tif_ = OpenPage(source_, stream_, 0);
  page_ = tif_ ? 0 : -1;
  SetLastError(tif_ ? kErrOk : kErrBadTIFF);
  return tif_ != nullptr;
}

bool TiffPageWalk::Next() {
  if (!tif_ || !TIFFReadDirectory(tif_.get())) {
    tif_.reset();
    page_ = -1;
    return false;
  }
  ++page_;
  return true;
}

void TiffPageWalk::Header(uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel, Density* density) const {
  PageHeaderOf(tif_.get(), width, height, bitsPerPixel, density);
}

uint16_t TiffPageWalk::Orientation() const {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ORIENTATION, &orientation);
  return orientation;
}

uint64_t TiffPageWalk::SubDirectoryOffset(uint32_t tag) const {
  toff_t offset = 0;
  if (!tif_ || TIFFGetField(tif_.get(), tag, &offset) != 1) return 0;
  return offset;
}

TIFF* TiffPageWalk::MappedOnPage() {
  // Opened once and walked along with the walk, as the pages come.
  if (!mapped_) {
    mappedStream_ = std::make_unique<TiffStream>();
    mapped_ = OpenPage(source_, *mappedStream_, 0, true);
    mappedPage_ = 0;
  }
  while (mapped_ && mappedPage_ < page_) {
    if (!TIFFReadDirectory(mapped_.get())) mapped_.reset();
    ++mappedPage_;
  }
  return mapped_.get();
}

GlobalBlock TiffPageWalk::Read(uint32_t& width, uint32_t& height, uint32_t bitsPerPixel, PaletteEntry* palette) {
  if (!tif_) {
    width = height = 0;
    SetLastError(kErrBadTIFF);
    return nullptr;
  }
  return ReadCurrentPage(tif_.get(), [this] { return MappedOnPage(); }, width, height, bitsPerPixel, palette);
}

TiffPageAppender::TiffPageAppender(std::string& file) { stream_.OpenEdit(file); }

int32_t TiffPageAppender::Append(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                 size_t rowBytes, const PaletteEntry* palette, int32_t compression,
                                 const Density& density) {
  auto fail = [](int32_t code) {
    SetLastError(code);
    return code;
  };
  if (!ValidPage(pixels, width, height, bitsPerPixel, rowBytes, palette)) return fail(kErrBadParam);
  // The handle stays open from page to page: libtiff links each page it
  // writes after the one it wrote before, without walking the file again.
  if (!tif_) tif_ = stream_.Open("a");
  if (!tif_) return fail(kErrTIFFInternal);
  if (!WritePage(tif_.get(), pixels, width, height, bitsPerPixel, rowBytes, palette, compression, density, -1)) {
    tif_.reset();
    return fail(stream_.WriteFailed() ? kErrFileWrite : kErrTIFFInternal);
  }
  SetLastError(kErrOk);
  return kErrOk;
}

}  // namespace pvl::imaging
