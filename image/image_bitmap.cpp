// Exchanging pixels with bitmaps, device contexts, logical palettes and
// packed DIBs.
#include <cstring>
#include <new>

#include "image/image_object.h"
#include "platform/imaging/gdi.h"
#include "platform/imaging/kit_error.h"

using namespace pvl::imaging;

// The view borrows this object's pixel buffer and palette storage, so it stays usable only while
// the image is neither freed nor reallocated.
ImageRows CImageObject::GetRows() const {
  return ImageRows{GetPixels(), m_width, m_height, m_bitsPerPixel, GetBytesPerRow(), m_palette.data(), m_paletteSize};
}

// Fills 256 entries from GetRepresentativePalette. `palette` is replaced only after every step has
// succeeded, so on any error the caller's palette is left as it was.
int32_t CImageObject::CreateGDIPalette(GdiPalette& palette) const {
  if (!IsValid()) return kErrBadParam;
  pvl::imaging::Palette colours{};
  int32_t result = GetRepresentativePalette(colours.data());
  if (result != kErrOk) return result;
  GdiPalette made;
  made.version = 0x300;
  try {
    // A failed allocation is caught and reported as kErrOutOfMemory, so no exception leaves this
    // method.
    made.entries.resize(256);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  for (size_t i = 0; i < 256; ++i) made.entries[i] = GdiPaletteEntry{colours[i].red, colours[i].green, colours[i].blue, 0};
  palette = std::move(made);  // the former palette goes
  return kErrOk;
}

// Tries the kit's direct conversion for 24-bit images, or a packed DIB for other depths; if that
// fails, a 24-bit copy is converted instead. `bitmap` changes only when one way succeeded, while
// the return value is whatever the kit last reported.
int32_t CImageObject::ToBitmap(Bitmap& bitmap) const {
  if (!IsValid()) return kErrBadParam;
  Bitmap made;
  bool ok = false;
  if (m_bitsPerPixel == 24) {
    ok = IS40_RGBToBitmap(GetRows(), made);
  } else {
    std::vector<uint8_t> dib;
    ok = CopyToDIB(dib) == kErrOk && IS40_DIBToBitmap(dib.data(), dib.size(), made);
  }
  if (!ok) {
    // The second way: through a 24-bit copy.
    CImageObject rgb;
    ok = Make24BitCopy(rgb) == kErrOk && IS40_RGBToBitmap(rgb.GetRows(), made);
  }
  if (ok) bitmap = std::move(made);
  return IS40_GetLastError();
}

// Free comes first, so every early return leaves the image empty. A bitmap that is not Valid is no
// error and also leaves the image empty.
int32_t CImageObject::LoadFromHBITMAP(const Bitmap* bitmap) {
  Free();
  if (bitmap == nullptr) return kErrBadParam;
  if (!bitmap->Valid()) return kErrOk;
  int32_t result = Allocate(bitmap->width, bitmap->height, 24);
  if (result != kErrOk) return result;
  Rect all{0, 0, static_cast<int32_t>(bitmap->width), static_cast<int32_t>(bitmap->height)};
  if (!IS40_SurfaceToRGB(bitmap->pixels.data(), bitmap->width, bitmap->height, all, GetPixels())) {
    Free();
    return IS40_GetLastError();
  }
  return kErrOk;
}

// The rectangle excludes its right and bottom edges: {10, 20, 110, 70} grabs 100 by 50 pixels. The
// differences are taken in 64 bits so that extreme coordinates cannot overflow int32.
int32_t CImageObject::GrabFromDC(const DeviceContext& dc, const Rect& rect) {
  Free();
  if (rect.right <= rect.left || rect.bottom <= rect.top) return kErrBadParam;
  int32_t result = Allocate(static_cast<uint32_t>(int64_t{rect.right} - rect.left),
                            static_cast<uint32_t>(int64_t{rect.bottom} - rect.top), 24);
  if (result != kErrOk) return result;
  // A surface whose pixel count is not width times height is never read. Like a failed copy, it
  // frees the image and reports kErrDeviceContext.
  if (dc.pixels.size() != size_t{dc.width} * dc.height ||
      !IS40_SurfaceToRGB(dc.pixels.data(), dc.width, dc.height, rect, GetPixels())) {
    Free();
    return kErrDeviceContext;
  }
  return kErrOk;
}

int32_t CImageObject::DrawOnDC(DeviceContext& dc, int32_t x, int32_t y, uint32_t /*flags*/) const {
  if (!IsValid()) return kErrBadParam;
  IS40_DrawImageOnDC(dc, GetRows(), x, y);
  return IS40_GetLastError();
}

int32_t CImageObject::StretchDrawOnDC(DeviceContext& dc, const Rect& rect) const {
  if (!IsValid()) return kErrBadParam;
  IS40_StretchImageOnDC(dc, GetRows(), rect);
  return IS40_GetLastError();
}

int32_t CImageObject::CopyToDIB(std::vector<uint8_t>& dib) const {
  if (!IsValid()) return kErrBadParam;
  ImageRows rows = GetRows();
  size_t size = IS40_GetDIBSize(rows);
  // A size of 0 from the kit counts as out of memory. `dib` is assigned only once the whole block
  // has been written, so a failure leaves it unchanged.
  if (size == 0) return kErrOutOfMemory;
  std::vector<uint8_t> block;
  try {
    block.resize(size);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  if (!IS40_WriteDIB(rows, block.data(), block.size())) return kErrOutOfMemory;
  dib = std::move(block);
  return kErrOk;
}
