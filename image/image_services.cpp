// Error texts, file facts without the pixels, save formats by depth and
// the palette services of 8-bit images.
#include <array>
#include <cstring>

#include "image/image_format_table.h"
#include "image/image_object.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_guess.h"

using namespace pvl::imaging;
using namespace pvl::image;

std::string CImageObject::GetImagingErrorText(uint32_t code) { return ErrorText(code); }

uint32_t CImageObject::GetOneBitRowBytes(uint32_t width) {
  // Widened to 64 bits so widths near the top of uint32_t don't wrap: 9 gives 2, 0 gives 0, and
  // 4294967295 gives 536870912.
  return static_cast<uint32_t>((uint64_t{width} + 7) / 8);
}

// Fills size and depth from the header alone; on any failure both outputs are left untouched.
int32_t CImageObject::GetImageFileInfo(const std::string& path, Size& size, uint32_t& bitsPerPixel) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return IS40_GetLastError();
  // The content guess without the depth refinements, and only for the
  // formats the file facts trust it for; the others go by the name.
  const ImageFormat* guessed = FindImageFormatByKitType(IS40_GuessFileType(*source));
  const ImageFormat* format = guessed && guessed->fileInfoByContent ? guessed
                                                                    : FindImageFormat(FormatFromExtension(path));
  // The guess has read from the source, so it is rewound before the header reader runs.
  IS40_Seek(*source, 0, 0);
  const bool known = format && format->header && format->infoDepth;
  FileHeader header;
  const bool ok = known && format->header(*source, header, nullptr);
  IS40_CloseSource(source);
  if (!known) return kErrUnexpected;
  // A stored last error is preferred; kErrUnexpected covers a header reader that failed without
  // setting one.
  if (!ok) return IS40_GetLastError() != kErrOk ? IS40_GetLastError() : kErrUnexpected;
  size = Size{static_cast<int32_t>(header.width), static_cast<int32_t>(header.height)};
  bitsPerPixel = format->infoDepth(header);
  return kErrOk;
}

// Returns 0 for unknown codes and formats without depth variants. Otherwise it returns the family
// member matching this image's depth, or the code itself when none matches.
int32_t CImageObject::GetSaveFormatForDepth(int32_t code) const {
  const ImageFormat* format = FindImageFormat(code);
  if (!format || !format->depthVariantsOnSave) return 0;
  const ImageFormat* variant = FindDepthVariant(format->family, m_bitsPerPixel);
  return variant ? variant->code : code;
}

int32_t CImageObject::SwapPaletteEntries(uint32_t a, uint32_t b) {
  if (!IsValid() || m_bitsPerPixel != 8 || a >= m_paletteSize || b >= m_paletteSize) return kErrBadParam;
  std::swap(m_palette[a], m_palette[b]);
  uint8_t* p = GetPixels();
  const uint8_t ia = static_cast<uint8_t>(a), ib = static_cast<uint8_t>(b);
  // Each byte of the buffer holding one index becomes the other; for a = 0 and b = 1, pixels 0, 1,
  // 2 become 1, 0, 2.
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

// Returns the most used index whose palette entry's fourth byte is not 255, or -1 if none
// qualifies. Ties go to the lower index, since only a strictly larger count replaces the best.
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
  // The scan stops at 255 because no index can be higher; an empty buffer yields 0.
  for (size_t i = 0, n = GetBufferSize(); i < n && highest != 255; ++i) highest = std::max(highest, p[i]);
  return highest;
}

int32_t CImageObject::GetRepresentativePalette(PaletteEntry* palette) const {
  if (!IsValid() || palette == nullptr) return kErrBadParam;
  if (m_bitsPerPixel == 1 || m_bitsPerPixel == 8) {
    // The caller's buffer must hold as many entries as the stored palette array, and 256 for the
    // quantized path below.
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
  // The 8-bit copy's palette is the result; the const_cast lets this const method call
  // Make8BitCopy.
  int32_t result = const_cast<CImageObject*>(source)->Make8BitCopy(indexed, nullptr, 0, false);
  if (result != kErrOk) return result;
  std::memcpy(palette, indexed.GetPalette(), 256 * sizeof(PaletteEntry));
  return kErrOk;
}
