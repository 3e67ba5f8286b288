#include "platform/imaging/jpeg_transform.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include "platform/imaging/byte_reader.h"
#include "platform/imaging/kit_error.h"

namespace pvl::imaging {

namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, HandleCloser>;

struct Header {
  int width = 0, height = 0, mcuWidth = 8, mcuHeight = 8;
};

bool ReadHeader(tjhandle handle, const uint8_t* data, size_t size, Header& h) {
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &h.width, &h.height,
                          &subsampling, &colourspace) != 0)
    return false;
  if (subsampling < 0 || subsampling >= TJ_NUMSAMP) return false;
  h.mcuWidth = tjMCUWidth[subsampling];
  h.mcuHeight = tjMCUHeight[subsampling];
  return h.width > 0 && h.height > 0;
}

int32_t Run(const uint8_t* data, size_t size, tjtransform& transform, std::vector<uint8_t>& out) {
  TjHandle handle(tjInitTransform());
  if (!handle) return kErrOutOfMemory;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  int rc = tjTransform(handle.get(), data, static_cast<unsigned long>(size), 1, &buffer, &length,
                       &transform, 0);
  if (rc != 0 || !buffer) {
    if (buffer) tjFree(buffer);
    return kErrBadJPG;
  }
  out.assign(buffer, buffer + length);
  tjFree(buffer);
  return kErrOk;
}

}  // namespace

int32_t TransformJpegBytes(const uint8_t* data, size_t size, int32_t code, std::vector<uint8_t>& out) {
  out.clear();
  if (code < kJpegTransformNone || code > kJpegRotate270 || !data || size == 0) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  tjtransform transform{};
  transform.op = code;
  transform.options = TJXOPT_TRIM;
  int32_t result = Run(data, size, transform, out);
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
  int left = std::clamp(std::min(rect.left, rect.right), 0, h.width);
  int top = std::clamp(std::min(rect.top, rect.bottom), 0, h.height);
  int right = std::clamp(std::max(rect.left, rect.right), 0, h.width);
  int bottom = std::clamp(std::max(rect.top, rect.bottom), 0, h.height);
  left -= left % h.mcuWidth;
  top -= top % h.mcuHeight;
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

bool JpegTransformIsPerfect(const uint8_t* data, size_t size, int32_t code) {
  TjHandle handle(tjInitTransform());
  Header h;
  if (!handle || !data || !ReadHeader(handle.get(), data, size, h)) return false;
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
bool ReadAll(Source& source, std::vector<uint8_t>& bytes) {
  if (!SlurpSource(source, bytes)) {
    SetLastError(kErrFileRead);
    return false;
  }
  return true;
}

int32_t WriteAll(Dest& dest, const std::vector<uint8_t>& bytes) {
  if (!dest.Write(bytes.data(), bytes.size())) {
    SetLastError(kErrFileWrite);
    return kErrFileWrite;
  }
  SetLastError(kErrOk);
  return kErrOk;
}
}  // namespace

int32_t IS40_JPGTransform(Source& source, Dest& dest, int32_t transform) {
  std::vector<uint8_t> in, out;
  if (!ReadAll(source, in)) return kErrFileRead;
  int32_t result = TransformJpegBytes(in.data(), in.size(), transform, out);
  return result != kErrOk ? result : WriteAll(dest, out);
}

int32_t IS40_JPGTransformCrop(Source& source, Dest& dest, const Rect& rect) {
  std::vector<uint8_t> in, out;
  if (!ReadAll(source, in)) return kErrFileRead;
  int32_t result = CropJpegBytes(in.data(), in.size(), rect, out);
  return result != kErrOk ? result : WriteAll(dest, out);
}

bool IS40_JPGTransformIsPerfect(Source& source, int32_t transform) {
  std::vector<uint8_t> in;
  if (!ReadAll(source, in)) return false;
  SetLastError(kErrOk);
  return JpegTransformIsPerfect(in.data(), in.size(), transform);
}
