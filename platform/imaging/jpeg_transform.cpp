/*
 * Lossless JPEG transforms and crops through TurboJPEG, working on whole files held in memory. The
 * byte-level entry points check their input, build a tjtransform and pass it to Run. Run checks
 * the kit's size limits first. For a plain trim it tries a buffer sized to the image's bound, and
 * otherwise lets TurboJPEG grow its own buffer. The vector results are copied out of TurboJPEG's
 * memory, while a JpegBuffer keeps that memory as it is. The IS40_ wrappers read the source, call
 * the byte-level function and write the result to dest.
 */
#include "platform/imaging/jpeg_transform.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/imaging/byte_reader.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_error.h"

namespace pvl::imaging {

namespace {

// tjDestroy runs when a TjHandle leaves scope, so every early return releases the TurboJPEG
// handle.
struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, HandleCloser>;

struct Header {
  int width = 0, height = 0, mcuWidth = 8, mcuHeight = 8;
};

// Fills h from the frame header and takes the MCU size from TurboJPEG's tables for the file's
// subsampling; false for an unreadable header, a zero dimension or an out-of-table subsampling.
bool ReadHeader(tjhandle handle, const uint8_t* data, size_t size, Header& h) {
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &h.width, &h.height,
                          &subsampling, &colourspace) != 0)
    return false;
  // The check must come first, since subsampling indexes tjMCUWidth and tjMCUHeight.
  if (subsampling < 0 || subsampling >= TJ_NUMSAMP) return false;
  h.mcuWidth = tjMCUWidth[subsampling];
  h.mcuHeight = tjMCUHeight[subsampling];
  return h.width > 0 && h.height > 0;
}

struct TjFree {
  void operator()(unsigned char* bytes) const { tjFree(bytes); }
};

// The transformed bytes in TurboJPEG's allocation. Left to itself TurboJPEG
// starts with a small buffer and doubles it, copying, as the result grows. A
// buffer as large as its bound for the image is never copied (only the part
// written is ever touched); the bound covers the image data but not the
// markers copied along, so a result past it is made again the growing way.
int32_t Run(const uint8_t* data, size_t size, tjtransform& transform, std::unique_ptr<unsigned char, TjFree>& out,
            size_t& length) {
  // Cleared first, so a failed call leaves no bytes and length 0.
  out.reset();
  length = 0;
  // TurboJPEG takes the memory a header asks for without a limit of its own.
  if (const int32_t limits = CheckJpegTransformLimits(data, size); limits != kErrOk) return limits;
  TjHandle handle(tjInitTransform());
  if (!handle) return kErrOutOfMemory;
  int width = 0, height = 0, subsampling = -1, colourspace = 0;
  // Only a pure trim takes the preallocated path; crops always use the growing one.
  if (transform.options == TJXOPT_TRIM &&
      tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                          &colourspace) == 0 &&
      subsampling >= 0 && subsampling < TJ_NUMSAMP) {
    // Rotations and transposes swap width and height, so a square of the larger side bounds both
    // orientations: 4000x3000 is sized as 4000x4000.
    const int side = std::max(width, height);
    const unsigned long bound = tjBufSize(side, side, subsampling);
    // tjBufSize gives -1 when it cannot compute a bound.
    if (bound != static_cast<unsigned long>(-1)) {
      std::unique_ptr<unsigned char, TjFree> buffer(tjAlloc(static_cast<int>(std::min<unsigned long>(bound, INT_MAX))));
      unsigned char* at = buffer.get();
      // On input this is the buffer's capacity; tjTransform replaces it with the bytes written.
      unsigned long made = bound;
      const bool done = at != nullptr && bound <= INT_MAX &&
                        tjTransform(handle.get(), data, static_cast<unsigned long>(size), 1, &at, &made,
                                    &transform, TJFLAG_NOREALLOC) == 0;
      if (at != buffer.get()) buffer.reset(at);  // never expected; owned either way
      // If this fails, for example when copied markers push the result past the bound, the buffer
      // is freed and the whole transform is run again below.
      if (done && buffer) {
        out = std::move(buffer);
        length = made;
        return kErrOk;
      }
    }
  }
  unsigned char* buffer = nullptr;
  unsigned long made = 0;
  int rc = tjTransform(handle.get(), data, static_cast<unsigned long>(size), 1, &buffer, &made, &transform, 0);
  // The buffer is adopted before rc is checked, so one left by a failed call is still freed.
  out.reset(buffer);
  if (rc != 0 || !buffer) {
    out.reset();
    return kErrBadJPG;
  }
  length = made;
  return kErrOk;
}

// The TurboJPEG buffer is freed on return once its bytes are in out.
int32_t Run(const uint8_t* data, size_t size, tjtransform& transform, std::vector<uint8_t>& out) {
  std::unique_ptr<unsigned char, TjFree> buffer;
  size_t length = 0;
  const int32_t result = Run(data, size, transform, buffer, length);
  if (result == kErrOk) out.assign(buffer.get(), buffer.get() + length);
  return result;
}

// Sets the last error itself, so callers only have to return kErrBadParam.
bool ValidTransform(int32_t code, const uint8_t* data, size_t size) {
  if (code >= kJpegTransformNone && code <= kJpegRotate270 && data && size != 0) return true;
  SetLastError(kErrBadParam);
  return false;
}

}  // namespace

void JpegBuffer::Free::operator()(unsigned char* bytes) const { tjFree(bytes); }

int32_t TransformJpegBytes(const uint8_t* data, size_t size, int32_t code, std::vector<uint8_t>& out) {
  out.clear();
  if (!ValidTransform(code, data, size)) return kErrBadParam;
  tjtransform transform{};
  transform.op = code;
  transform.options = TJXOPT_TRIM;
  int32_t result = Run(data, size, transform, out);
  SetLastError(result);
  return result;
}

// out keeps TurboJPEG's allocation without a copy, and Run writes the length straight into
// out.size_.
int32_t TransformJpegBytes(const uint8_t* data, size_t size, int32_t code, JpegBuffer& out) {
  out.bytes_.reset();
  out.size_ = 0;
  if (!ValidTransform(code, data, size)) return kErrBadParam;
  tjtransform transform{};
  transform.op = code;
  transform.options = TJXOPT_TRIM;
  std::unique_ptr<unsigned char, TjFree> buffer;
  int32_t result = Run(data, size, transform, buffer, out.size_);
  // Both deleters call tjFree, so ownership passes across unchanged.
  out.bytes_.reset(buffer.release());
  SetLastError(result);
  return result;
}

int32_t CropJpegBytes(const uint8_t* data, size_t size, const Rect& rect, std::vector<uint8_t>& out) {
  out.clear();
  TjHandle handle(tjInitTransform());
  Header h;
  if (!handle || !data || !ReadHeader(handle.get(), data, size, h)) {
    SetLastError(kErrBadJPG);
    return kErrBadJPG;
  }
  // Reversed corners are swapped, then each edge is clipped to the image.
  int left = std::clamp(std::min(rect.left, rect.right), 0, h.width);
  int top = std::clamp(std::min(rect.top, rect.bottom), 0, h.height);
  int right = std::clamp(std::max(rect.left, rect.right), 0, h.width);
  int bottom = std::clamp(std::max(rect.top, rect.bottom), 0, h.height);
  // Left and top snap down so the requested edge stays inside. With 16-pixel MCUs, left 37 becomes
  // 32 and a right edge of 100 gives a width of 68.
  left -= left % h.mcuWidth;
  top -= top % h.mcuHeight;
  // This holds when the rect lies wholly outside the image, because both edges clamp to the same
  // side.
  if (right <= left || bottom <= top) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  tjtransform transform{};
  transform.op = TJXOP_NONE;
  transform.options = TJXOPT_CROP;
  transform.r = tjregion{left, top, right - left, bottom - top};
  int32_t result = Run(data, size, transform, out);
  SetLastError(result);
  return result;
}

// Does not set the last error; an unreadable header or an unknown code gives false.
bool JpegTransformIsPerfect(const uint8_t* data, size_t size, int32_t code) {
  TjHandle handle(tjInitTransform());
  Header h;
  if (!handle || !data || !ReadHeader(handle.get(), data, size, h)) return false;
  // Width 100 with 16-pixel MCUs leaves 4 columns over, so a horizontal flip is not perfect, while
  // a transpose still is.
  bool fullWidth = h.width % h.mcuWidth == 0, fullHeight = h.height % h.mcuHeight == 0;
  switch (code) {
    case kJpegTransformNone:
    case kJpegTranspose: return true;
    case kJpegFlipHorizontal:
    case kJpegRotate270: return fullWidth;
    case kJpegFlipVertical:
    case kJpegRotate90: return fullHeight;
    case kJpegTransverse:
    case kJpegRotate180: return fullWidth && fullHeight;
    default: return false;
  }
}

}  // namespace pvl::imaging

using namespace pvl::imaging;

namespace {
bool ReadAll(Source& source, ByteBuffer& bytes) {
  if (!SlurpSource(source, bytes)) {
    SetLastError(kErrFileRead);
    return false;
  }
  return true;
}

// On success the last error is reset to 0, so a completed transform ends with no error.
int32_t WriteAll(Dest& dest, const uint8_t* bytes, size_t size) {
  if (!dest.Write(bytes, size)) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  SetLastError(kErrOk);
  return kErrOk;
}
}  // namespace

int32_t IS40_JPGTransform(Source& source, Dest& dest, int32_t transform) {
  ByteBuffer in;
  JpegBuffer out;
  if (!ReadAll(source, in)) return kErrFileRead;
  int32_t result = TransformJpegBytes(in.data(), in.size(), transform, out);
  return result != kErrOk ? result : WriteAll(dest, out.data(), out.size());
}

int32_t IS40_JPGTransformCrop(Source& source, Dest& dest, const Rect& rect) {
  ByteBuffer in;
  std::vector<uint8_t> out;
  if (!ReadAll(source, in)) return kErrFileRead;
  int32_t result = CropJpegBytes(in.data(), in.size(), rect, out);
  return result != kErrOk ? result : WriteAll(dest, out.data(), out.size());
}

// The last error is set to 0 first because JpegTransformIsPerfect sets none. A false result from a
// bad header therefore still leaves the error at 0.
bool IS40_JPGTransformIsPerfect(Source& source, int32_t transform) {
  ByteBuffer in;
  if (!ReadAll(source, in)) return false;
  SetLastError(kErrOk);
  return JpegTransformIsPerfect(in.data(), in.size(), transform);
}
