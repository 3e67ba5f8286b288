// Lossless JPEG transforms and crops on TurboJPEG: the DCT coefficients are
// rearranged, never decoded and encoded again. The file's markers (EXIF,
// ICC, comments) are copied unchanged.
//
// Transform codes are libjpeg's: 0 none, 1 mirror left-right, 2 mirror
// top-bottom, 3 transpose, 4 transverse, 5 turn 90 degrees clockwise,
// 6 turn 180, 7 turn 270.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

enum JpegTransform : int32_t {
  kJpegTransformNone = 0,
  kJpegFlipHorizontal = 1,
  kJpegFlipVertical = 2,
  kJpegTranspose = 3,
  kJpegTransverse = 4,
  kJpegRotate90 = 5,
  kJpegRotate180 = 6,
  kJpegRotate270 = 7,
};

// Compressed bytes as TurboJPEG made them, in its own allocation: a large
// result is used where it lies instead of being copied out.
class JpegBuffer {
 public:
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  friend int32_t TransformJpegBytes(const uint8_t*, size_t, int32_t, JpegBuffer&);
  struct Free {
    void operator()(unsigned char* bytes) const;
  };
  std::unique_ptr<unsigned char, Free> bytes_;
  size_t size_ = 0;
};

// Transforms JPEG bytes into out. Partial MCU blocks at the edges that the
// transform would move are dropped (the image may shrink by less than one
// MCU), as lossless tools do by default. Returns a kit error code (0, 5 for
// a bad code, 9 for a file TurboJPEG cannot read).
int32_t TransformJpegBytes(const uint8_t* data, size_t size, int32_t transform,
                           std::vector<uint8_t>& out);
int32_t TransformJpegBytes(const uint8_t* data, size_t size, int32_t transform, JpegBuffer& out);

// Crops JPEG bytes to rect (right and bottom exclusive). Left and top are
// moved down to the MCU grid, as a lossless crop must; the crop is clipped
// to the image. 5 for an empty crop.
int32_t CropJpegBytes(const uint8_t* data, size_t size, const Rect& rect, std::vector<uint8_t>& out);

// Whether the transform keeps every pixel (no partial MCU block would
// have to be dropped). False as well when the header cannot be read.
bool JpegTransformIsPerfect(const uint8_t* data, size_t size, int32_t transform);

}  // namespace pvl::imaging

// The same on a kit source and destination.
int32_t IS40_JPGTransform(pvl::imaging::Source& source, pvl::imaging::Dest& dest, int32_t transform);
int32_t IS40_JPGTransformCrop(pvl::imaging::Source& source, pvl::imaging::Dest& dest,
                              const pvl::imaging::Rect& rect);
bool IS40_JPGTransformIsPerfect(pvl::imaging::Source& source, int32_t transform);
