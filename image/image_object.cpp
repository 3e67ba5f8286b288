/*
 * Holds one image's pixels in either a heap array or a kit global block, with m_ownsGlobalBlock
 * naming the one that IsValid and GetPixels read, and keeps width, height, depth and a palette of
 * up to 256 entries beside them. Allocate, AttachBuffer, AttachGlobalBlock, TakeOver and CopyFrom
 * call Free before taking anything in, so apart from the self cases a failed call leaves the image
 * empty. CopyFrom is built from Allocate and CopyAttributes, which ends in CopyFileInfo. The
 * palette helpers and the box-fitting geometry read these same fields.
 */
#include "image/image_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/imaging/kit_colour.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_init.h"

using pvl::imaging::kErrBadParam;
using pvl::imaging::kErrOk;
using pvl::imaging::kErrOutOfMemory;

CImageObject::CImageObject() { IS40_Initialize(); }

CImageObject::~CImageObject() {
  // Not through the virtual slot: a derived part is already gone here.
  CImageObject::Free();
}

void CImageObject::Free() {
  // Both buffers are released whichever the flag names, so IsValid is false afterwards;
  // compression 1 and index -1 match the field initialisers.
  m_heapPixels.reset();
  m_globalPixels.reset();
  m_width = 0;
  m_height = 0;
  m_bitsPerPixel = 0;
  m_paletteSize = 0;
  m_tiffCompression = 1;
  m_transparentIndex = -1;
}

bool CImageObject::IsValid() const {
  // The flag alone decides: with it set and only m_heapPixels filled, the image reads as invalid.
  return m_ownsGlobalBlock ? m_globalPixels != nullptr : m_heapPixels != nullptr;
}

uint8_t* CImageObject::GetPixels() {
  return m_ownsGlobalBlock ? m_globalPixels.get() : m_heapPixels.get();
}

const uint8_t* CImageObject::GetPixels() const {
  return m_ownsGlobalBlock ? m_globalPixels.get() : m_heapPixels.get();
}

CImageObject::Size CImageObject::GetSize() const {
  return Size{static_cast<int32_t>(m_width), static_cast<int32_t>(m_height)};
}

size_t CImageObject::GetBytesPerRow() const {
  return pvl::imaging::RowBytes(m_width, m_bitsPerPixel);
}

size_t CImageObject::GetBufferSize() const {
  // 1-bit rows are padded to whole bytes, so 10x2 gives 2 * 2 = 4 bytes, while 10x2 at 24 bits
  // gives 10 * 2 * 3 = 60. The size_t operand widens the product before it can overflow 32 bits.
  if (m_bitsPerPixel == 1) return size_t{m_height} * GetBytesPerRow();
  return size_t{m_width} * m_height * (m_bitsPerPixel / 8);
}

void CImageObject::SetResolution(double x, double y, int32_t unit) {
  m_xResolution = x;
  m_yResolution = y;
  m_resolutionUnit = unit;
}

int32_t CImageObject::Allocate(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  Free();
  // A zero row size (zero width, for instance) or zero height is a bad argument; a size
  // SizeAllowed refuses is reported as out of memory before anything is allocated.
  if (pvl::imaging::RowBytes(width, bitsPerPixel) == 0 || height == 0) return kErrBadParam;
  if (!pvl::imaging::SizeAllowed(width, height, bitsPerPixel)) return kErrOutOfMemory;
  size_t size = pvl::imaging::RowBytes(width, bitsPerPixel) * height;
  // nothrow new turns a failed allocation into a null pointer and kErrOutOfMemory instead of an
  // exception; the bytes are not zeroed.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  if (!buffer) return kErrOutOfMemory;
  m_heapPixels = std::move(buffer);
  m_ownsGlobalBlock = false;
  m_width = width;
  m_height = height;
  m_bitsPerPixel = bitsPerPixel;
  // Example: 1 bit gives 2 entries, 8 bits gives 256, 24 and 32 bits none.
  m_paletteSize = bitsPerPixel <= 8 ? (1u << bitsPerPixel) : 0;
  return kErrOk;
}

int32_t CImageObject::Allocate(const Size& size, uint32_t bitsPerPixel) {
  // Negative sizes are refused before the unsigned cast, where -1 would become 4294967295; Free
  // keeps this failure as empty as the other overload's.
  if (size.cx < 0 || size.cy < 0) {
    Free();
    return kErrBadParam;
  }
  return Allocate(static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), bitsPerPixel);
}

int32_t CImageObject::AttachBuffer(std::unique_ptr<uint8_t[]> buffer, uint32_t width,
                                   uint32_t height, uint32_t bitsPerPixel, uint32_t paletteSize,
                                   const PaletteEntry* palette) {
  Free();
  if (!buffer) return kErrBadParam;
  m_heapPixels = std::move(buffer);
  m_ownsGlobalBlock = false;
  m_width = width;
  m_height = height;
  m_bitsPerPixel = bitsPerPixel;
  // The clamp keeps the memcpy within the 256-entry palette; with palette null the entries already
  // held are kept and counted up to paletteSize.
  m_paletteSize = std::min<uint32_t>(paletteSize, 256);
  if (palette) std::memcpy(m_palette.data(), palette, m_paletteSize * sizeof(PaletteEntry));
  return kErrOk;
}

int32_t CImageObject::AttachGlobalBlock(pvl::imaging::GlobalBlock block, uint32_t width,
                                        uint32_t height, uint32_t bitsPerPixel,
                                        uint32_t paletteSize, const PaletteEntry* palette) {
  Free();
  if (!block) return kErrBadParam;
  // AdoptGlobalBlock sets the flag, so IsValid and GetPixels read the block.
  AdoptGlobalBlock(std::move(block), width, height, bitsPerPixel);
  m_paletteSize = std::min<uint32_t>(paletteSize, 256);
  if (palette) std::memcpy(m_palette.data(), palette, m_paletteSize * sizeof(PaletteEntry));
  return kErrOk;
}

void CImageObject::AdoptGlobalBlock(pvl::imaging::GlobalBlock block, uint32_t width,
                                    uint32_t height, uint32_t bitsPerPixel) {
  m_heapPixels.reset();
  m_globalPixels = std::move(block);
  m_ownsGlobalBlock = true;
  m_width = width;
  m_height = height;
  m_bitsPerPixel = bitsPerPixel;
}

int32_t CImageObject::TakeOver(CImageObject& source) {
  // Self is answered without Free, which would otherwise drop the very pixels being taken.
  if (&source == this) return IsValid() ? kErrOk : kErrBadParam;
  Free();
  if (!source.IsValid()) return kErrBadParam;
  m_ownsGlobalBlock = source.m_ownsGlobalBlock;
  m_heapPixels = std::move(source.m_heapPixels);
  m_globalPixels = std::move(source.m_globalPixels);
  // Both of source's pointers are now empty, so source reads as invalid while its width, height
  // and depth stay as they were. File name and TIFF page are not taken.
  source.m_ownsGlobalBlock = false;
  m_width = source.m_width;
  m_height = source.m_height;
  m_bitsPerPixel = source.m_bitsPerPixel;
  m_paletteSize = std::min<uint32_t>(source.m_paletteSize, 256);
  std::memcpy(m_palette.data(), source.m_palette.data(), m_paletteSize * sizeof(PaletteEntry));
  m_format = source.m_format;
  m_fileXResolution = source.m_fileXResolution;
  m_fileYResolution = source.m_fileYResolution;
  m_fileResolutionUnit = source.m_fileResolutionUnit;
  m_transparentIndex = source.m_transparentIndex;
  m_tiffCompression = source.m_tiffCompression;
  return kErrOk;
}

int32_t CImageObject::CopyFrom(const CImageObject& source) {
  if (&source == this) return IsValid() ? kErrOk : kErrBadParam;
  Free();
  if (!source.IsValid()) return kErrBadParam;
  // Allocate gives a heap buffer of source's size and depth, so GetBufferSize matches source's
  // byte count for the memcpy; the palette size Allocate set is then replaced by source's.
  int32_t result = Allocate(source.m_width, source.m_height, source.m_bitsPerPixel);
  if (result != kErrOk) return result;
  std::memcpy(GetPixels(), source.GetPixels(), GetBufferSize());
  CopyAttributes(source);
  return kErrOk;
}

void CImageObject::CopyAttributes(const CImageObject& source) {
  if (&source == this) return;
  m_paletteSize = std::min<uint32_t>(source.m_paletteSize, 256);
  std::memcpy(m_palette.data(), source.m_palette.data(), m_paletteSize * sizeof(PaletteEntry));
  // The depth is taken from source while the held pixels stay, so those pixels are read at
  // source's depth afterwards.
  m_bitsPerPixel = source.m_bitsPerPixel;
  m_transparentIndex = source.m_transparentIndex;
  CopyFileInfo(source);
}

void CImageObject::CopyFileInfo(const CImageObject& source) {
  if (&source == this) return;
  m_fileXResolution = source.m_fileXResolution;
  m_fileYResolution = source.m_fileYResolution;
  m_fileResolutionUnit = source.m_fileResolutionUnit;
  // The writer resolution m_xResolution and its pair are not file info and are not copied.
  m_fileName = source.m_fileName;
  m_tiffPage = source.m_tiffPage;
  m_tiffCompression = source.m_tiffCompression;
  m_format = source.m_format;
}

int32_t CImageObject::FindOrAddPaletteColour(uint32_t colour) {
  // Not a palette index for anything but a valid 8-bit image: 0 is returned.
  if (!IsValid() || m_bitsPerPixel != 8) return 0;
  int32_t index = IS40_GetClosestPaletteIndex(m_palette.data(), m_paletteSize, colour);
  // The size-0 test short-circuits so m_palette[index] is never read when there are no entries;
  // the top byte of colour is ignored in the comparison. With 10 entries and closest entry 3 not
  // matching, the colour goes to entry 10, the size becomes 11 and 10 is returned. A full palette
  // returns the closest entry even when it differs.
  if (m_paletteSize < 256 &&
      (m_paletteSize == 0 ||
       (pvl::imaging::ColourOf(m_palette[index]) != (colour & 0xFFFFFFu)))) {
    PaletteEntry& entry = m_palette[m_paletteSize];
    entry.red = pvl::imaging::RedOf(colour);
    entry.green = pvl::imaging::GreenOf(colour);
    entry.blue = pvl::imaging::BlueOf(colour);
    entry.fourth = 255;  // an added colour is opaque
    index = static_cast<int32_t>(m_paletteSize++);
  }
  return index;
}

int32_t CImageObject::SetPaletteEntry(uint32_t index, uint32_t colour) {
  // Only existing entries can be changed; the fourth byte is left as it was, unlike
  // FindOrAddPaletteColour, which sets it to 255.
  if (index >= m_paletteSize || index >= 256) return kErrBadParam;
  m_palette[index].red = pvl::imaging::RedOf(colour);
  m_palette[index].green = pvl::imaging::GreenOf(colour);
  m_palette[index].blue = pvl::imaging::BlueOf(colour);
  return kErrOk;
}

CImageObject::Size CImageObject::FitWithin(int32_t boxWidth, int32_t boxHeight) const {
  if (!IsValid()) return Size{};
  return FitSize(m_width, m_height, boxWidth, boxHeight);
}

// The larger of the two ratios decides, and small images are scaled up too. 400x200 in a 100x100
// box: ratios 4 and 2 give 100x50; 50x25: ratios 0.5 and 0.25 give 100x50; equal ratios give the
// box itself.
CImageObject::Size CImageObject::FitSize(uint32_t width, uint32_t height, int32_t boxWidth, int32_t boxHeight) {
  if (boxWidth < 1 || boxHeight < 1) return Size{};
  double rw = static_cast<double>(width) / boxWidth;
  double rh = static_cast<double>(height) / boxHeight;
  // A zero width or height makes its ratio 0 and answers an empty size.
  if (rw == 0 || rh == 0) return Size{};
  Size result{boxWidth, boxHeight};
  if (rw > rh) {
    result = Size{boxWidth, static_cast<int32_t>(height / rw)};
  } else if (rw < rh) {
    result = Size{static_cast<int32_t>(width / rh), boxHeight};
  }
  // Truncation can reach 0: 1000x1 in a 10x10 box gives a height of 0.01, cut to 0 and raised to
  // 1.
  if (result.cx == 0) result.cx = 1;
  if (result.cy == 0) result.cy = 1;
  return result;
}
