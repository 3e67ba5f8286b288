// Photo CD image packs: the uncompressed base images in PhotoYCC.
#include <algorithm>
#include <cstring>

#include "platform/imaging/byte_reader.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/raster_formats.h"

using namespace pvl::imaging;

namespace {

struct Level {
  uint32_t width, height;
  size_t offset;
};

// Base/16, Base/4 and Base: sizes and where their rows start.
constexpr Level kLevels[] = {{192, 128, 0x2000}, {384, 256, 0xB800}, {768, 512, 0x30000}};

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

GlobalBlock IS40_ReadPCD(Source& source, uint32_t& width, uint32_t& height, int32_t resolution) {
  width = height = 0;
  if (resolution < 1 || resolution > 3) {
    SetLastError(kErrBadParam);
    return nullptr;
  }
  const Level& level = kLevels[resolution - 1];
  size_t size = size_t{level.width} * level.height * 3 / 2;
  std::vector<uint8_t> ycc(size);
  uint8_t orientation = 0;
  if (!source.Seek(0x0E02, 0) || source.Read(&orientation, 1) != 1 ||
      !source.Seek(static_cast<int64_t>(level.offset), 0) || source.Read(ycc.data(), size) != size) {
    SetLastError(kErrFileRead);
    return nullptr;
  }
  uint32_t w = level.width, h = level.height;
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  // Each pair of rows is stored as two luma rows and the two chroma rows
  // (each half the width) they share.
  for (uint32_t pair = 0; pair < h / 2; ++pair) {
    const uint8_t* y0 = ycc.data() + size_t{pair} * w * 3;
    const uint8_t* y1 = y0 + w;
    const uint8_t* c1 = y1 + w;
    const uint8_t* c2 = c1 + w / 2;
    for (int r = 0; r < 2; ++r) {
      const uint8_t* luma = r ? y1 : y0;
      uint8_t* out = rgb.data() + (size_t{pair} * 2 + r) * w * 3;
      for (uint32_t x = 0; x < w; ++x) {
        double l = 1.3584 * luma[x];
        double cb = 2.2179 * (c1[x / 2] - 156.0);
        double cr = 1.8215 * (c2[x / 2] - 137.0);
        out[x * 3] = Clamp(l + cr);
        out[x * 3 + 1] = Clamp(l - 0.194 * cb - 0.509 * cr);
        out[x * 3 + 2] = Clamp(l + cb);
      }
    }
  }
  // The pack says how the picture lies; turn it upright.
  int turn = orientation & 3;
  uint32_t outW = (turn & 1) ? h : w, outH = (turn & 1) ? w : h;
  GlobalBlock pixels = AllocGlobalBlock(size_t{w} * h * 3);
  if (!pixels) {
    SetLastError(kErrOutOfMemory);
    return nullptr;
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t tx = x, ty = y;
      switch (turn) {
        case 1: tx = y; ty = w - 1 - x; break;        // stored turned clockwise
        case 2: tx = w - 1 - x; ty = h - 1 - y; break;
        case 3: tx = h - 1 - y; ty = x; break;        // stored turned anticlockwise
      }
      std::memcpy(pixels.get() + (size_t{ty} * outW + tx) * 3, rgb.data() + (size_t{y} * w + x) * 3, 3);
    }
  width = outW;
  height = outH;
  SetLastError(kErrOk);
  return pixels;
}
