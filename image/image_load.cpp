// File input: Load, LoadWithAlpha, LoadFromMemory and the per-code reader.
#include <algorithm>
#include <cmath>

#include "image/image_format_table.h"
#include "image/image_object.h"
#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_state.h"
#include "platform/imaging/metafile.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/read_image.h"
#include "platform/imaging/tiff_codec.h"

using namespace pvl::imaging;
using pvl::image::FileHeader;
using pvl::image::FindImageFormat;
using pvl::image::ImageFormat;
using pvl::image::ReadMethod;
using pvl::image::ResolutionRule;

namespace {

// Each of the four predicates below reads one field of the code's row. A code with no row, which
// means kNone or any code out of range, answers false.
bool HasPages(int32_t code) {
  const ImageFormat* format = FindImageFormat(code);
  return format && format->pages;
}

bool IsMetafile(int32_t code) {
  const ImageFormat* format = FindImageFormat(code);
  return format && format->read == ReadMethod::kMetafile;
}

bool IsJPEG(int32_t code) {
  const ImageFormat* format = FindImageFormat(code);
  return format && format->family == CImageObject::kJpg;
}

bool CorrectsAspect(int32_t code) {
  const ImageFormat* format = FindImageFormat(code);
  return format && format->aspectCorrection;
}

// The metadata of one read must not mix with that of an earlier file.
void ForgetInputMetadata() {
  // Both are cleared before each read, so the kit's shared state holds only the markers and text
  // of the file now being read.
  State().jpegInputMarkers.clear();
  State().pngInputText.clear();
}

// Output metadata is always cleared first, so a save after this load never carries an earlier
// file's markers or text. Only when keep is set is the input just read handed on to the output.
void SetOutputMetadata(bool keep) {
  IS40_ClearJPGOutputMarkers();
  IS40_ClearJPGOutputText();
  IS40_ClearPNGOutputText();
  if (keep) {
    IS40_CopyJPGInputMetadataToOutputMetadata();
    IS40_MovePNGInputMetadataToOutputMetadata();
  } else {
    // Up to 32 MiB that nothing reads.
    State().pngInputText.clear();
  }
}

}  // namespace

int32_t CImageObject::Load(const std::string& path, int32_t code, int32_t tiffPage,
                           bool keepMetadata) {
  Free();
  if (path.empty()) return kErrFileOpen;
  // kNone asks for a guess from the file. A guess that finds nothing is a bad parameter, and so is
  // any code past kNone.
  if (code == kNone) code = GuessFileType(path);
  if (code == kNone) return kErrBadParam;
  if (code < 0 || code > kNone) return kErrBadParam;
  // Metafiles skip the source path entirely: the kit draws them from the path, and they are held
  // at 24 bits.
  if (IsMetafile(code)) {
    uint32_t width = 0, height = 0;
    GlobalBlock pixels = IS40_ReadMetafile(path, width, height, 0, 0);
    // The kit's last error is returned even when pixels came back. When no pixels came back, the
    // object stays as Free left it.
    int32_t result = IS40_GetLastError();
    if (pixels) {
      AdoptGlobalBlock(std::move(pixels), width, height, 24);
      m_format = code;
      m_fileName = path;
      m_tiffPage = 0;
    }
    return result;
  }
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return IS40_GetLastError();
  int32_t result = ReadFromSource(*source, code, tiffPage, keepMetadata);
  // The name is recorded whatever the read returned.
  m_fileName = path;
  IS40_CloseSource(source);
  return result;
}

int32_t CImageObject::LoadResizedJPEG(const std::string& path, uint32_t width, uint32_t height,
                                      int32_t method) {
  // The resize request lives for this one Load only. ReadColourJPEG sees it and takes the resized
  // path, and it is reset afterwards so later loads decode normally. The code is fixed to kJpg, so
  // no guess runs, and metadata is not kept.
  m_jpegReadResize = JpegReadResize{width, height, method};
  const int32_t result = Load(path, kJpg, 0, false);
  m_jpegReadResize.reset();
  return result;
}

int32_t CImageObject::LoadFromMemory(const MemorySourceCallbacks& callbacks, void* user,
                                     int32_t code, int32_t tiffPage, bool keepMetadata) {
  Free();
  SourcePtr source = IS40_OpenMemorySource(callbacks, user);
  if (!source) return IS40_GetLastError();
  // Guessing reads the source's content and moves its position, so the source is rewound before
  // the real read.
  if (code == kNone) code = GuessSourceType(*source, nullptr);
  if (code == kNone || code < 0 || code > kNone) return kErrBadParam;
  IS40_Seek(*source, 0, 0);
  int32_t result = ReadFromSource(*source, code, tiffPage, keepMetadata);
  m_fileName = "memory";
  IS40_CloseSource(source);
  return result;
}

int32_t CImageObject::ReadJPEGScaled(Source& source, GlobalBlock& pixels, uint32_t& width,
                                     uint32_t& height) {
  uint32_t w = 0, h = 0, bits = 0;
  int32_t denom = 1;
  if (IS40_GetJPGDims(source, w, h, bits, nullptr)) {
    uint32_t mw = static_cast<uint32_t>(m_maxReadWidth), mh = static_cast<uint32_t>(m_maxReadHeight);
    // Takes the first denominator, testing 8, then 4, then 2, at which the next finer scale would
    // still exceed the largest read size on some axis. The result can therefore still be at least
    // that size. For example, a 4000 x 3000 file with a 600 x 600 limit: 1/8 gives 500 x 375,
    // which fits, but 1/4 gives 1000 x 750, which does not, so denom is 4 and the decode is 1000 x
    // 750. Unreadable dimensions leave 1.
    if (mw < w / 8 || mh < h / 8) denom = 8;
    else if (mw < w / 4 || mh < h / 4) denom = 4;
    else if (mw < w / 2 || mh < h / 2) denom = 2;
  }
  // GetJPGDims has read from the source, so it is rewound before decoding.
  IS40_Seek(source, 0, 0);
  IS40_SetJPGDCTScaleFactors(1, denom);
  pixels = IS40_ReadJPG(source, width, height, 24);
  int32_t result = IS40_GetLastError();
  // The scale factors are shared kit state and are put back to 1/1, so later JPEG reads decode at
  // full size. The read's error is then set again so the kit reports the read's code afterwards.
  IS40_SetJPGDCTScaleFactors(1, 1);
  pvl::imaging::SetLastError(result);
  return result;
}

namespace {

void ReadMarkersIfKept(Source& source, bool keepMetadata) {
  if (keepMetadata) {
    // Reading the markers consumes the source, so it is rewound for the pixel read that follows.
    IS40_ReadJPGMarkers(source);
    IS40_Seek(source, 0, 0);
  }
}

using pvl::image::PaletteGetter;
using pvl::image::PixelReader;

}  // namespace

// Holds one read's results, filled by one of the Read methods below and handed to AdoptPixels.
// bits keeps 24 for the readers that do not set it, the colour JPEG and PhotoCD reads. setPalette
// tells AdoptPixels whether palette and paletteSize replace the image's own.
struct CImageObject::SourcePixels {
  GlobalBlock pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 24;
  Palette palette{};
  uint32_t paletteSize = 0;
  bool setPalette = false;
  int32_t transparent = -1;
  int32_t result = kErrOk;

  // Pixels at `depth` with no palette of the file's.
  void ReadDirect(PixelReader reader, Source& source, uint32_t depth) {
    bits = depth;
    pixels = reader(source, width, height, depth, nullptr);
    result = IS40_GetLastError();
  }

  // Pixels, then the format's palette getter.
  void ReadPaletted(PixelReader reader, PaletteGetter getter, Source& source, uint32_t depth) {
    bits = depth;
    pixels = reader(source, width, height, depth, palette.data());
    result = IS40_GetLastError();
    if (!pixels) return;
    // The getter reads from the start of the file, so the source is rewound after the pixel read.
    IS40_Seek(source, 0, 0);
    // A true-colour file has no palette of its own: the reader's reduction
    // to 256 colours stands.
    if (!getter(source, paletteSize, palette.data())) paletteSize = 256;
    setPalette = true;
  }

  // At full size, reduced as it is decoded, or DCT-scaled to the image's
  // largest read size.
  void ReadColourJPEG(CImageObject& image, Source& source, bool keepMetadata) {
    // There are three cases. An explicit resize from LoadResizedJPEG wins. With no largest read
    // size on either axis, the file is decoded at full size. Otherwise ReadJPEGScaled picks a DCT
    // scale.
    if (image.m_jpegReadResize) {
      const JpegReadResize& resize = *image.m_jpegReadResize;
      pixels = IS40_ReadJPGResized(source, resize.width, resize.height, resize.method, width, height);
      result = IS40_GetLastError();
    } else if (image.m_maxReadWidth == 0 && image.m_maxReadHeight == 0) {
      ReadMarkersIfKept(source, keepMetadata);
      pixels = IS40_ReadJPG(source, width, height, 24);
      result = IS40_GetLastError();
    } else {
      result = image.ReadJPEGScaled(source, pixels, width, height);
    }
  }

  void ReadGreyJPEG(Source& source, bool keepMetadata) {
    ReadMarkersIfKept(source, keepMetadata);
    bits = 8;
    pixels = IS40_ReadJPG(source, width, height, 8);
    result = IS40_GetLastError();
    if (!pixels) return;
    // Opaque grey levels: the fourth byte is read as alpha on saving.
    for (uint32_t i = 0; i < 256; ++i) {
      // Entry i is (i, i, i, 255), a ramp from black at index 0 to white at index 255.
      uint8_t v = static_cast<uint8_t>(i);
      palette[i] = PaletteEntry{v, v, v, 255};
    }
    paletteSize = 256;
    setPalette = true;
  }

  void ReadTIFF(CImageObject& image, Source& source, uint32_t depth, int32_t tiffPage) {
    bits = depth;
    pixels = IS40_ReadTIFF(source, width, height, bits, palette.data(), tiffPage);
    result = IS40_GetLastError();
    // For 8 bits the reader has filled the palette itself. For 1 bit the palette is set here, with
    // white at index 0 and black at index 1. Other depths carry no palette.
    if (depth == 8 && pixels) {
      paletteSize = 256;
      setPalette = true;
    } else if (depth == 1 && pixels) {
      // Opaque entries: a fourth byte of 0 would read as transparent.
      palette[0] = PaletteEntry{255, 255, 255, 255};
      palette[1] = PaletteEntry{0, 0, 0, 255};
      paletteSize = 2;
      setPalette = true;
    }
    // The page is recorded even when the read failed. The source is then rewound so the
    // compression tag can be read from the start.
    image.m_tiffPage = tiffPage;
    IS40_Seek(source, 0, 0);
    image.ReadTIFFCompression(source);
  }

  void ReadWBMP(Source& source) {
    bits = 8;
    pixels = IS40_ReadWBMP(source, width, height, palette.data());
    result = IS40_GetLastError();
    paletteSize = 2;
    // The two-entry palette replaces the image's only when pixels came back.
    setPalette = pixels != nullptr;
  }

  void ReadGIF(Source& source) {
    bits = 8;
    pixels = IS40_ReadGIF(source, width, height, 8, palette.data(), transparent);
    result = IS40_GetLastError();
    if (!pixels) return;
    uint32_t w = 0, h = 0, gifBits = 8;
    Palette unused{};
    IS40_Seek(source, 0, 0);
    // The header is read again only to learn the file's bit depth; its palette goes to a scratch
    // buffer that is then dropped.
    IS40_GetGIFDims(source, w, h, gifBits, unused.data());
    // The size is 2 to the power of the clamped depth. For example, 5 bits give 32 entries, 0
    // gives 2, and anything above 8 gives 256.
    paletteSize = 1u << std::clamp<uint32_t>(gifBits, 1, 8);
    setPalette = true;
  }

  void ReadPCD(Source& source) {
    // Neither bits nor a palette is set, so the image is taken at the default 24 bits.
    pixels = IS40_ReadPCD(source, width, height, 3);
    result = IS40_GetLastError();
  }
};

int32_t CImageObject::ReadFromSource(Source& source, int32_t code, int32_t tiffPage,
                                     bool keepMetadata) {
  // The order matters. Input metadata is forgotten and the kit error reset before reading, pixels
  // are adopted only when the read gave some, and output metadata is set either way. The result is
  // set as the kit's error again at the end, so it matches the returned code after the calls in
  // between.
  ForgetInputMetadata();
  pvl::imaging::SetLastError(kErrOk);
  SourcePixels read = ReadPixels(source, code, tiffPage, keepMetadata);
  if (read.pixels) AdoptPixels(source, code, read);
  SetOutputMetadata(keepMetadata);
  pvl::imaging::SetLastError(read.result);
  return read.result;
}

// The reader of each format code, as its row names it.
CImageObject::SourcePixels CImageObject::ReadPixels(Source& source, int32_t code, int32_t tiffPage,
                                                    bool keepMetadata) {
  SourcePixels read;
  const ImageFormat* format = FindImageFormat(code);
  // Load and LoadFromMemory check the code's range before they read.
  if (!format) return read;
  switch (format->read) {
    case ReadMethod::kDirect: read.ReadDirect(format->reader, source, format->bitsPerPixel); break;
    case ReadMethod::kPaletted:
      read.ReadPaletted(format->reader, format->paletteGetter, source, format->bitsPerPixel);
      break;
    case ReadMethod::kColourJPEG: read.ReadColourJPEG(*this, source, keepMetadata); break;
    case ReadMethod::kGreyJPEG: read.ReadGreyJPEG(source, keepMetadata); break;
    case ReadMethod::kTIFFPage: read.ReadTIFF(*this, source, format->bitsPerPixel, tiffPage); break;
    case ReadMethod::kWBMP: read.ReadWBMP(source); break;
    case ReadMethod::kGIF: read.ReadGIF(source); break;
    case ReadMethod::kPhotoCD: read.ReadPCD(source); break;
    case ReadMethod::kNone:      // EPS, PS, PDF have no reader
    case ReadMethod::kMetafile:  // rendered by Load
      break;
  }
  return read;
}

void CImageObject::AdoptPixels(Source& source, int32_t code, SourcePixels& read) {
  // The pixel read has moved the source, and the header is read from its start.
  IS40_Seek(source, 0, 0);
  ReadDensity(source, code);
  // The working resolution starts as the file's, while the file values themselves are kept apart
  // for later use.
  m_resolutionUnit = m_fileResolutionUnit;
  m_xResolution = m_fileXResolution;
  m_yResolution = m_fileYResolution;
  AdoptGlobalBlock(std::move(read.pixels), read.width, read.height, read.bits);
  if (read.setPalette) {
    m_palette = read.palette;
    // A getter that reports more than 256 entries is held to the palette's 256.
    m_paletteSize = std::min<uint32_t>(read.paletteSize, 256);
  }
  const ImageFormat* format = FindImageFormat(code);
  // Only the GIF read takes the transparent index from the file.
  if (format && format->read == ReadMethod::kGIF) m_transparentIndex = read.transparent;
  m_format = code;
  // Aspect correction comes last because it needs both the adopted pixels and the file resolutions
  // just read.
  if (CorrectsAspect(code)) ApplyTIFFAspectCorrection();
}

int32_t CImageObject::ReadDensity(Source& source, int32_t code) {
  Density density;
  FileHeader header;
  int32_t unit = 1;
  // A format with no read rule, or a header that cannot be read, gives 300 x 300 in unit 1.
  uint32_t x = 300, y = 300;
  // Density arrives as doubles. Zero, negative values and values of 4294967295 or more become 0
  // rather than being converted out of range.
  auto truncated = [](double v) { return v > 0 && v < 4294967295.0 ? static_cast<uint32_t>(v) : 0u; };
  const ImageFormat* format = FindImageFormat(code);
  const ResolutionRule rule = format ? format->readResolution : ResolutionRule::kNone;
  // The rule is checked first, so the header reader is called only for rows that name one; every
  // such row in the table has a header reader.
  if (rule != ResolutionRule::kNone && format->header(source, header, &density)) {
    x = truncated(density.x);
    y = truncated(density.y);
    switch (rule) {
      case ResolutionRule::kJFIF:
        // JFIF units 1 and 2 map onto 2 and 3, the numbering the TIFF case keeps. Unit 3 is per
        // centimetre, as the BMP and PNG case shows. Anything else, such as JFIF's aspect-only 0,
        // gives 1.
        unit = density.unit == 1 ? 2 : density.unit == 2 ? 3 : 1;
        break;
      case ResolutionRule::kBMP:
      case ResolutionRule::kPNG:
        // Per metre: whole dots per centimetre.
        if (density.unit == 1) {
          // For example, 3780 per metre becomes 37 per centimetre, with the fraction dropped. A
          // PNG without a unit keeps its values in unit 1 as an aspect ratio.
          x /= 100;
          y /= 100;
          unit = 3;
        }
        break;
      case ResolutionRule::kTIFF:
        // TIFF units 2 and 3 are kept; any other unit gives 1.
        unit = density.unit == 2 ? 2 : density.unit == 3 ? 3 : 1;
        break;
      case ResolutionRule::kNone:
        break;
    }
  }
  // Only the file values are set here; callers copy them to the working resolution. The function
  // always returns kErrOk.
  m_fileXResolution = x;
  m_fileYResolution = y;
  m_fileResolutionUnit = unit;
  return kErrOk;
}

int32_t CImageObject::ReadTIFFCompression(Source& source) {
  uint32_t value = 1;
  // An absent tag gives 1, and so does any value outside the listed set; listed values are kept as
  // read.
  if (!IS40_GetTIFFTag(source, 0, 259, value)) value = 1;
  switch (value) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8:
    case 32771: case 32773: case 32909: case 32946:
      m_tiffCompression = static_cast<int32_t>(value);
      break;
    default:
      m_tiffCompression = 1;
  }
  return kErrOk;
}

uint32_t CImageObject::AspectCorrectedHeight(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                             uint32_t xResolution, uint32_t yResolution) {
  // Equal resolutions, a zero x resolution, or a ratio within 0.25 of 1 leave the height alone.
  // For example, x 200 and y 100 give r = 0.5, so a height of 1000 becomes 2000. By contrast, x
  // 204 and y 196 give r of about 0.96, which is left as it is.
  if (xResolution == yResolution || xResolution == 0) return height;
  double r = static_cast<double>(yResolution) / xResolution;
  if (r == 0 || std::fabs(1.0 - r) <= 0.25) return height;
  double newHeight = height / r;
  if (newHeight < 1 || newHeight > kMaxDimension) return height;
  // A stretched page too large to hold stays as it is.
  const uint32_t corrected = static_cast<uint32_t>(newHeight);
  // The cast drops the fraction, and a size the image may not hold keeps the old height.
  return SizeAllowed(width, corrected, bitsPerPixel) ? corrected : height;
}

void CImageObject::ApplyTIFFAspectCorrection() {
  const uint32_t corrected =
      AspectCorrectedHeight(m_width, m_height, m_bitsPerPixel, m_fileXResolution, m_fileYResolution);
  // When the height would not change, no resize happens.
  if (corrected == m_height) return;
  CImageObject resized;
  // If the resize fails, the image keeps its unstretched pixels and no error is returned.
  if (resized.Resize(*this, m_width, corrected, 0, false) == kErrOk) {
    // The palette, resolutions and file facts stay those of the file.
    resized.CopyAttributes(*this);
    TakeOver(resized);
  }
}

int32_t CImageObject::LoadWithAlpha(const std::string& path, bool alpha, int32_t code,
                                    int32_t tiffPage, bool keepMetadata) {
  // Reads each raster format through the kit's general reader at 24 bits, or 32 with alpha,
  // whatever depth the code's row names, so no palette is kept. Metafiles are handed to Load,
  // which takes no alpha flag.
  Free();
  if (path.empty()) return kErrFileOpen;
  if (code == kNone) code = GuessFileType(path);
  if (code == kNone || code < 0 || code > kNone) return kErrBadParam;
  if (IsMetafile(code)) return Load(path, code, tiffPage, keepMetadata);
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return IS40_GetLastError();
  ForgetInputMetadata();
  // JPEG markers are read only when metadata is kept and the code is of the JPEG family. The
  // source is rewound after this step either way.
  if (keepMetadata && IsJPEG(code)) {
    IS40_ReadJPGMarkers(*source);
  }
  IS40_Seek(*source, 0, 0);
  uint32_t width = 0, height = 0;
  uint32_t bits = alpha ? 32 : 24;
  // The page is passed only for codes whose rows hold pages; others read page 0.
  GlobalBlock pixels = IS40_ReadImage(*source, width, height, alpha, HasPages(code) ? tiffPage : 0);
  // Only a read with no pixels takes the kit's error; a read that returned pixels counts as
  // kErrOk.
  int32_t result = pixels ? kErrOk : IS40_GetLastError();
  // The page is recorded even when the read failed.
  if (HasPages(code)) m_tiffPage = tiffPage;
  if (pixels) {
    IS40_Seek(*source, 0, 0);
    ReadDensity(*source, code);
    m_resolutionUnit = m_fileResolutionUnit;
    m_xResolution = m_fileXResolution;
    m_yResolution = m_fileYResolution;
    AdoptGlobalBlock(std::move(pixels), width, height, bits);
    // The general reader yields no palette, so the palette size is cleared.
    m_paletteSize = 0;
    m_format = code;
    if (CorrectsAspect(code)) ApplyTIFFAspectCorrection();
  }
  SetOutputMetadata(keepMetadata);
  // The name is recorded whatever the result.
  m_fileName = path;
  IS40_CloseSource(source);
  // A read that gave no pixels is reported, not passed off as success.
  return result;
}
