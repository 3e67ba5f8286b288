// File output: Save and the writers of each format code.
#include "image/image_format_table.h"
#include "image/image_object.h"
#include "platform/imaging/kit_error.h"

using namespace pvl::imaging;
using pvl::image::FindImageFormat;
using pvl::image::ImageFormat;
using pvl::image::PixelsToWrite;
using pvl::image::ResolutionRule;
using pvl::image::WriteMethod;

namespace {

// Unknown codes map to kNone, so callers treat them like formats without a writer. Any other
// result also means FindImageFormat(code) is not null.
WriteMethod WriteMethodOf(int32_t code) {
  const ImageFormat* format = FindImageFormat(code);
  return format ? format->write : WriteMethod::kNone;
}

}  // namespace

Density CImageObject::DensityFor(int32_t code) const {
  // Units 2 and 3 are converted as per-inch and per-centimetre values into per metre: 72 with unit
  // 2 gives 72 * 100 / 2.54, about 2834.6, and 40 with unit 3 gives 4000. Any other unit gives 0.
  auto perMetre = [this](double value) {
    return m_resolutionUnit == 2 ? value * 100 / 2.54 : m_resolutionUnit == 3 ? value * 100 : 0.0;
  };
  const ImageFormat* format = FindImageFormat(code);
  switch (format ? format->writeResolution : ResolutionRule::kNone) {
    case ResolutionRule::kJFIF: {
      // JFIF counts units 0 (none), 1 (per inch), 2 (per cm). Resolutions
      // without a unit are what the resolution options set: dots per inch.
      // A file that only stated square pixels (JFIF's usual 1:1 without a
      // unit) keeps saying so instead of claiming 1 dot per inch.
      const bool squarePixelsOnly =
          m_resolutionUnit == 1 && m_xResolution <= 1 && m_yResolution <= 1;
      // Unit 3 maps to JFIF 2, and unit 1 with both resolutions at most 1 maps to 0. Everything
      // else, including unit 1 at 300 x 300 and unit 2, is written as 1.
      int32_t jfif = m_resolutionUnit == 3 ? 2 : squarePixelsOnly ? 0 : 1;
      return Density{m_xResolution, m_yResolution, jfif};
    }
    case ResolutionRule::kBMP:
      // BMP always gets pixels per metre; with a unit other than 2 or 3, both values become 0.
      return Density{perMetre(m_xResolution), perMetre(m_yResolution), 1};
    case ResolutionRule::kPNG:
      // PNG gets per-metre values with unit 1 only when they can be converted. Otherwise the raw
      // values go out with unit 0, which keeps just their ratio.
      if (m_resolutionUnit == 2 || m_resolutionUnit == 3)
        return Density{perMetre(m_xResolution), perMetre(m_yResolution), 1};
      return Density{m_xResolution, m_yResolution, 0};
    case ResolutionRule::kTIFF:
      return Density{m_xResolution, m_yResolution, m_resolutionUnit};
    case ResolutionRule::kNone:
      break;
  }
  return Density{0, 0, 1};
}

// Collects this image's rows, density and writer settings. Callers that write a converted copy
// replace rows and image but keep these settings. The depth only affects the TIFF compression.
PixelsToWrite CImageObject::PixelsForWriter(int32_t code, uint32_t bitsPerPixel) const {
  PixelsToWrite out;
  out.rows = GetRows();
  out.density = DensityFor(code);
  out.jpegQuality = m_jpegQuality;
  out.progressiveJPEG = m_progressiveJPEG;
  out.bmpRLE = m_bmpRLE;
  out.tiffCompression = TIFFCompressionForDepth(bitsPerPixel);
  out.image = this;
  return out;
}

// Zero and the codes listed for a depth become 1. For example, 2 at 8 bits becomes 1, and 7 stays
// 7 at 24 bits but becomes 1 at 1 bit; every other depth uses the longest list.
int32_t CImageObject::TIFFCompressionForDepth(uint32_t bitsPerPixel) const {
  int32_t c = m_tiffCompression;
  switch (bitsPerPixel) {
    case 1: return (c == 0 || c == 7) ? 1 : c;
    case 8: return (c == 0 || c == 2 || c == 3 || c == 4) ? 1 : c;
    default: return (c == 0 || c == 2 || c == 3 || c == 4 || c == 32771) ? 1 : c;
  }
}

// Copies the writer options and read limits, but no pixels, palette or transparent index, so a
// converted copy is written as this image would be.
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
  if (WriteMethodOf(code) == WriteMethod::kNone) return kErrBadParam;
  DestPtr dest = IS40_OpenFileDest(path);
  if (!dest) return IS40_GetLastError();
  int32_t result = WriteToDest(*dest, code);
  // The close is told whether the write succeeded. A write error takes precedence over a close
  // error, which only surfaces when the write worked.
  int32_t closed = IS40_CloseDest(dest, result == kErrOk);
  return result != kErrOk ? result : closed;
}

// Direct formats write this image or a copy at their depth. The other methods go through 8-bit
// paletted, 1-bit or GIF paths that build their own copies.
int32_t CImageObject::WriteToDest(Dest& dest, int32_t code) {
  if (!IsValid()) return kErrBadParam;
  const ImageFormat* format = FindImageFormat(code);
  const WriteMethod method = format ? format->write : WriteMethod::kNone;
  const CImageObject* source = this;
  CImageObject temp;
  int32_t result = kErrOk;
  // The writer's depth: the image itself, or a copy at that depth.
  if (method == WriteMethod::kDirect && m_bitsPerPixel != format->bitsPerPixel) {
    temp.CopyWriterSettings(*this);
    // Any direct depth other than 24 is served by a 32-bit copy.
    result = format->bitsPerPixel == 24 ? Make24BitCopy(temp) : Make32BitCopy(temp);
    source = &temp;
  }
  if (result != kErrOk) return result;
  // Clearing the last error here means an error stored later comes from this write.
  pvl::imaging::SetLastError(kErrOk);
  switch (method) {
    case WriteMethod::kDirect: {
      // The pixels of the source with the settings and resolution of the image.
      PixelsToWrite out = PixelsForWriter(code, format->bitsPerPixel);
      out.rows = source->GetRows();
      out.image = source;
      return format->writer(dest, out);
    }
    case WriteMethod::kTwoColour:
      temp.CopyWriterSettings(*this);
      result = MakeTwoColourCopy(temp, m_oneBitThreshold);
      // Success is judged by the copy being valid: an invalid copy with kErrOk is reported as
      // kErrOutOfMemory.
      if (!temp.IsValid()) return result != kErrOk ? result : kErrOutOfMemory;
      return temp.WritePaletted(dest, code);
    case WriteMethod::kOneBit:
      return WriteOneBit(dest, code);
    case WriteMethod::kGIF:
      return WriteGIF(dest);
    case WriteMethod::kGrey:
      temp.CopyWriterSettings(*this);
      result = MakeGrey8Copy(temp);
      if (result != kErrOk) return result;
      return temp.WritePaletted(dest, code);
    case WriteMethod::kQuantized:
      temp.CopyWriterSettings(*this);
      result = Make8BitCopy(temp, nullptr, 0, true);
      if (result != kErrOk) return result;
      return temp.WritePaletted(dest, code);
    case WriteMethod::kNone:
      break;
  }
  return kErrBadParam;
}

// Only the three paletted methods pass. Because that check rejects kNone, FindImageFormat cannot
// return null on the last line.
int32_t CImageObject::WritePaletted(Dest& dest, int32_t code) {
  if (!IsValid() || m_bitsPerPixel != 8) return kErrUnexpected;
  const WriteMethod method = WriteMethodOf(code);
  if (method != WriteMethod::kQuantized && method != WriteMethod::kTwoColour && method != WriteMethod::kGrey)
    return kErrBadParam;
  return FindImageFormat(code)->writer(dest, PixelsForWriter(code, 8));
}

int32_t CImageObject::WriteOneBit(Dest& dest, int32_t code) {
  if (!IsValid()) return kErrOk;
  CImageObject copy;
  int32_t result = Make1BitCopy(copy, m_oneBitThreshold, 0);
  if (result != kErrOk) return result;
  if (WriteMethodOf(code) != WriteMethod::kOneBit) return kErrBadParam;
  // The copy's pixels and palette with the settings and resolution of the image.
  PixelsToWrite out = PixelsForWriter(code, 1);
  out.rows = copy.GetRows();
  out.image = &copy;
  return FindImageFormat(code)->writer(dest, out);
}

// 8-bit images are written as they are. 32-bit images are quantized with the true flag and get a
// transparent candidate. Other depths are quantized with false and get none (-1).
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
  PixelsToWrite out = source->PixelsForWriter(kGif, 8);
  out.transparentIndex = transparent;
  return FindImageFormat(kGif)->writer(dest, out);
}
