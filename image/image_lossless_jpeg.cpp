// Lossless JPEG transforms and crops, and rewriting the EXIF orientation
// without recompressing.
#include <algorithm>
#include <cstring>

#include "image/image_object.h"
#include "platform/imaging/exif_block.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/jpeg_transform.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_state.h"

using namespace pvl::imaging;

namespace {

// libjpeg's transform code of an angle; -1 when there is none.
int32_t TransformOfAngle(int32_t angle) {
  // 90, 180 and 270 are quarter turns; -1 and -2 select the two diagonal mirrors, transpose and
  // transverse. Any other value, 0 included, gives -1, which the callers report as kErrBadParam.
  switch (angle) {
    case 90: return kJpegRotate90;
    case 180: return kJpegRotate180;
    case 270: return kJpegRotate270;
    case -1: return kJpegTranspose;
    case -2: return kJpegTransverse;
    default: return -1;
  }
}

// Opens both files, runs the operation and closes them; the target is
// replaced only when the operation succeeded.
template <typename Operation>
int32_t WithFiles(const std::string& sourcePath, const std::string& targetPath, Operation operation) {
  SourcePtr source = IS40_OpenFileSource(sourcePath);
  if (!source) return IS40_GetLastError();
  DestPtr dest = IS40_OpenFileDest(targetPath);
  // The source is already open here, so it is closed before the destination's error is returned.
  if (!dest) {
    int32_t result = IS40_GetLastError();
    IS40_CloseSource(source);
    return result;
  }
  int32_t result = operation(*source, *dest);
  int32_t closed = IS40_CloseDest(dest, result == kErrOk);
  IS40_CloseSource(source);
  // The operation's error outranks the close result: a transform that succeeds but whose target
  // fails to close returns the close error.
  if (result == kErrOk) result = closed;
  pvl::imaging::SetLastError(result);
  return result;
}

}  // namespace

int32_t CImageObject::LosslessJPEGTransform(const std::string& source, const std::string& target,
                                            int32_t angle) {
  int32_t transform = TransformOfAngle(angle);
  if (transform < 0) return kErrBadParam;
  return ApplyLosslessJPEGTransform(source, target, transform);
}

int32_t CImageObject::ApplyLosslessJPEGTransform(const std::string& source, const std::string& target,
                                                 int32_t transform) {
  // The code reaches the kit unchecked, so any kit transform code works here, not only those
  // TransformOfAngle gives.
  return WithFiles(source, target, [transform](Source& in, Dest& out) { return IS40_JPGTransform(in, out, transform); });
}

int32_t CImageObject::CanTransformJPEGLosslessly(const std::string& path, int32_t angle) {
  SourcePtr source = IS40_OpenFileSource(path);
  // A file that does not open answers 0, the same as an imperfect transform; an unknown angle
  // answers kErrBadParam, which is nonzero.
  if (!source) return 0;
  int32_t transform = TransformOfAngle(angle);
  int32_t result = transform < 0 ? kErrBadParam : IS40_JPGTransformIsPerfect(*source, transform) ? 1 : 0;
  IS40_CloseSource(source);
  return result;
}

int32_t CImageObject::LosslessJPEGCrop(const std::string& source, const std::string& target, const Rect& rect) {
  // rect is captured by reference; the lambda runs inside WithFiles while rect is still alive.
  return WithFiles(source, target, [&rect](Source& in, Dest& out) { return IS40_JPGTransformCrop(in, out, rect); });
}

int32_t CImageObject::IsJPEGCropAligned(const std::string& path, int32_t left, int32_t top, int32_t right,
                                        int32_t bottom) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return IS40_GetLastError();
  uint32_t mcuWidth = 0, mcuHeight = 0;
  bool ok = IS40_GetJPGMCUSize(*source, mcuWidth, mcuHeight);
  IS40_CloseSource(source);
  // Zero MCU sizes answer 0 before the modulo below could divide by zero. With 16x16 MCUs, edges
  // 32, 16, 64, 48 give 1; a left edge of 8 gives 0.
  if (!ok || mcuWidth == 0 || mcuHeight == 0) return 0;
  auto multiple = [](int32_t value, uint32_t of) { return value % static_cast<int32_t>(of) == 0; };
  return multiple(left, mcuWidth) && multiple(right, mcuWidth) && multiple(top, mcuHeight) &&
                 multiple(bottom, mcuHeight)
             ? 1
             : 0;
}

int32_t CImageObject::SetJPEGExifOrientation(const std::string& source, const std::string& target,
                                             int32_t orientation) {
  // The orientation is written as a 16-bit EXIF SHORT, hence the 0 to 65535 range.
  if (orientation < 0 || orientation > 65535) return kErrBadParam;
  // The markers the next JPEG write of this thread carries are not this
  // operation's business: they are put back afterwards.
  std::vector<JpegMarker> savedOutput = State().jpegOutputMarkers;
  std::vector<JpegMarker> savedInput = State().jpegInputMarkers;
  int32_t result = WithFiles(source, target, [orientation](Source& in, Dest& out) {
    if (!IS40_ReadJPGMarkers(in)) return IS40_GetLastError();
    std::vector<JpegMarker> markers = IS40_GetJPGInputMarkers();
    ExifBlock exif;
    auto app1 = std::find_if(markers.begin(), markers.end(), [](const JpegMarker& m) {
      // Only an APP1 starting with the six bytes "Exif\0\0" counts; any other APP1 stays and a new
      // EXIF block is added beside it.
      return m.code == 0xE1 && m.data.size() >= 6 && std::memcmp(m.data.data(), "Exif\0\0", 6) == 0;
    });
    if (app1 != markers.end()) exif.ParseApp1(app1->data.data(), app1->data.size());
    // 274 (0x0112) is the EXIF Orientation tag of the main image directory.
    exif.SetShort(kExifMain, 274, static_cast<uint16_t>(orientation));
    JpegMarker block{0xE1, exif.BuildApp1()};
    // 65533 is the largest JPEG segment payload, as the 16-bit length field also counts its own
    // two bytes.
    if (block.data.size() > 65533) return static_cast<int32_t>(kErrBadParam);
    if (app1 != markers.end()) {
      *app1 = std::move(block);
    } else {
      // EXIF follows a JFIF APP0 when there is one, else comes first.
      auto at = markers.begin();
      if (at != markers.end() && at->code == 0xE0) ++at;
      // Example: markers APP0, APP2 become APP0, APP1, APP2; APP2 alone becomes APP1, APP2.
      markers.insert(at, std::move(block));
    }
    IS40_ClearJPGOutputMarkers();
    // The whole list replaces the output markers, so the copy keeps every input marker with the
    // new EXIF block in place.
    IS40_SetJPGOutputMarkers(std::move(markers));
    return IS40_CopyJPGWithNewMarkers(in, out, 64);
  });
  // Restored after WithFiles returns, for failing results as well as successful ones.
  State().jpegOutputMarkers = std::move(savedOutput);
  State().jpegInputMarkers = std::move(savedInput);
  return result;
}
