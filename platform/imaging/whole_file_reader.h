// The common body of the readers of formats that are decoded from the whole
// file at once (BMP, PCX, TGA, PSD): read the source, decode it, and lay the
// pixels out at the depth the caller asked for.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/imaging/byte_reader.h"
#include "platform/imaging/decoded_image.h"
#include "platform/imaging/kit_error.h"

namespace pvl::imaging {


// `decode(bytes, image)` returns false with the kit error set. The file's
// bytes are released before the depth is adapted, so at most the decoded
// and the laid-out pixels are held at once.
template <typename DecodeFn>
GlobalBlock ReadWholeSource(Source& source, uint32_t& width, uint32_t& height,
                            uint32_t bitsPerPixel, PaletteEntry* palette, DecodeFn&& decode) {
  width = height = 0;
  ByteBuffer bytes;
  if (!SlurpSource(source, bytes)) {
    SetLastError(kErrFileRead);
    return nullptr;
  }
  SetLastError(kErrOk);
  DecodedImage image;
  if (!decode(bytes, image)) return nullptr;
  ByteBuffer().swap(bytes);
  return AdaptDecodedImage(image, width, height, bitsPerPixel, palette);
}

// The same for readers that take their bytes from a source as they decode:
// `decode(source, image)` reads from a source standing at the file's start
// that can seek and tells its size. A source that cannot is read into
// memory first, as are files past the whole-file limit never.
template <typename DecodeFn>
GlobalBlock ReadSourceInPlace(Source& source, uint32_t& width, uint32_t& height,
                              uint32_t bitsPerPixel, PaletteEntry* palette, DecodeFn&& decode) {
  width = height = 0;
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t size = source.Seek(0, 0) ? source.Size() : -2;
  if (size == -2 || size > kLimit) {
    SetLastError(kErrFileRead);
    return nullptr;
  }
  ByteBuffer bytes;
  SourcePtr buffered;
  Source* in = &source;
  if (size < 0) {
    if (!SlurpSource(source, bytes)) {
      SetLastError(kErrFileRead);
      return nullptr;
    }
    buffered = OpenBufferSource(bytes.data(), bytes.size());
    in = buffered.get();
  }
  SetLastError(kErrOk);
  DecodedImage image;
  if (!decode(*in, image)) return nullptr;
  buffered.reset();
  ByteBuffer().swap(bytes);
  return AdaptDecodedImage(image, width, height, bitsPerPixel, palette);
}

}  // namespace pvl::imaging
