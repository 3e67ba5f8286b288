/*
 * Turns the PNG screenshot into a packed 24-bit RGB SnapshotPicture, cuts a rectangle out of it
 * and writes it in a format chosen by the file extension. Rows are width × 3 bytes with no
 * padding. ClipPicture's row copies and every writer's rowBytes depend on that layout.
 */
#include "platform/snapshot/snapshot_picture.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/quantize.h"
#include "platform/imaging/raster_formats.h"
#include "platform/win/path.h"

namespace pvl::snapshot {
namespace {

// Returns the extension without its dot, in lower case. For example, "shot.PNG" gives "png". A
// path without an extension gives "", which WritePicture writes as JPEG.
std::string LowerExtension(const std::string& path) {
  std::string_view dotted = pvl::win::PathExtension(path);
  if (!dotted.empty()) dotted.remove_prefix(1);
  std::string ext(dotted);
  // Local: platform/ cannot call common/'s ToLowerAscii.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

}  // namespace

// The decoder is asked for 24-bit pixels, and exactly width × height × 3 bytes are copied. The
// picture is changed only on success.
bool DecodePngPicture(const std::string& png, SnapshotPicture& picture) {
  using namespace pvl::imaging;
  SourcePtr source = OpenBufferSource(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  if (!source) return false;
  uint32_t width = 0, height = 0;
  GlobalBlock pixels = IS40_ReadPNG(*source, width, height, 24, nullptr);
  if (!pixels || width == 0 || height == 0) return false;
  picture.width = width;
  picture.height = height;
  const size_t size = static_cast<size_t>(width) * height * 3;
  picture.rgb.assign(pixels.get(), pixels.get() + size);
  return true;
}

// For example, an 800×600 picture with (100, 50, 900, 700) is cut to 100..800 by 50..600, giving
// 700×550. All zeros, or a rectangle left empty after cutting, returns a copy of the whole
// picture. 64-bit bounds keep the comparisons free of overflow.
SnapshotPicture ClipPicture(const SnapshotPicture& picture, int32_t left, int32_t top, int32_t right,
                            int32_t bottom) {
  const int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
  const int64_t r = std::min<int64_t>(right, picture.width), b = std::min<int64_t>(bottom, picture.height);
  if ((left == 0 && top == 0 && right == 0 && bottom == 0) || r <= l || b <= t) return picture;
  SnapshotPicture out;
  out.width = static_cast<uint32_t>(r - l);
  out.height = static_cast<uint32_t>(b - t);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (uint32_t y = 0; y < out.height; ++y)
    std::memcpy(out.rgb.data() + static_cast<size_t>(y) * out.width * 3,
                picture.rgb.data() + ((static_cast<size_t>(t) + y) * picture.width + static_cast<size_t>(l)) * 3,
                static_cast<size_t>(out.width) * 3);
  return out;
}

// The writers return 0 on success. Every failure closes the destination with false, and success
// depends on closing it with true returning 0. 96 dots per inch is written for GIF, PNG and JPEG.
bool WritePicture(const SnapshotPicture& picture, const std::string& path) {
  using namespace pvl::imaging;
  if (picture.Empty()) return false;
  DestPtr dest = IS40_OpenFileDest(path);
  if (!dest) return false;
  const std::string ext = LowerExtension(path);
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
  const Density density{96, 96, 1};
  int32_t rc = 0;
  if (ext == "gif") {
    // GIF stores one palette index per pixel, so the colours are first reduced to a 256-entry
    // palette.
    std::vector<uint8_t> indices(static_cast<size_t>(picture.width) * picture.height);
    PaletteEntry palette[256];
    if (!IS40_QuantizeRGBTo8Bit(picture.rgb.data(), picture.width, picture.height, indices.data(), palette)) {
      IS40_CloseDest(dest, false);
      return false;
    }
    rc = IS40_WriteGIF(*dest, indices.data(), picture.width, picture.height, picture.width, 0, -1, 8, palette);
  } else if (ext == "png") {
    rc = IS40_WritePNG(*dest, picture.rgb.data(), picture.width, picture.height, 8, rowBytes, 0, nullptr, 2, 0,
                       density, 0);
  } else if (ext == "bmp") {
    // Pixels per metre.
    const Density perMetre{3780, 3780, 1};
    rc = IS40_WriteBMP(*dest, picture.rgb.data(), picture.width, picture.height, 24, rowBytes, 0, nullptr,
                       perMetre, 0);
  } else {
    rc = IS40_WriteJPG(*dest, picture.rgb.data(), picture.width, picture.height, 24, rowBytes, 90, density,
                       false);
  }
  if (rc != 0) {
    IS40_CloseDest(dest, false);
    return false;
  }
  return IS40_CloseDest(dest, true) == 0;
}

}  // namespace pvl::snapshot
