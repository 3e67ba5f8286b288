#include "platform/imaging/filter.h"

#include <algorithm>

namespace pvl::imaging {
namespace {

// out = v + (avg - v) * num / den, with avg in sixteenths.
int Filter3x3(const ConstPixelView& src, const PixelView& dst, int32_t num, int32_t den) {
  if (src.empty() || dst.empty() || src.bits != 24 || dst.bits != 24 || src.width != dst.width ||
      src.height != dst.height)
    return KitResult(kErrBadParam);
  const uint32_t w = src.width, h = src.height;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* up = src.row(y == 0 ? 0 : y - 1);
    const uint8_t* mid = src.row(y);
    const uint8_t* down = src.row(y + 1 < h ? y + 1 : y);
    uint8_t* out = dst.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      const size_t l = static_cast<size_t>(x == 0 ? 0 : x - 1) * 3, c = static_cast<size_t>(x) * 3,
                   r = static_cast<size_t>(x + 1 < w ? x + 1 : x) * 3;
      for (int k = 0; k < 3; ++k) {
        const int32_t sum16 = up[l + k] + 2 * up[c + k] + up[r + k] + 2 * mid[l + k] + 4 * mid[c + k] +
                              2 * mid[r + k] + down[l + k] + 2 * down[c + k] + down[r + k];
        const int32_t v = mid[c + k];
        const int64_t diff16 = sum16 - 16 * v;  // (avg - v) in sixteenths
        const int64_t delta = diff16 * num;
        const int64_t scale = int64_t{16} * den;
        // round half away from zero
        const int64_t step = delta >= 0 ? (delta + scale / 2) / scale : -((-delta + scale / 2) / scale);
        out[c + k] = static_cast<uint8_t>(std::clamp<int64_t>(v + step, 0, 255));
      }
    }
  }
  return KitResult(kErrOk);
}

}  // namespace

int SharpenPixels(ConstPixelView src, PixelView dst, int32_t level) {
  level = std::clamp(level, 0, 100);
  return Filter3x3(src, dst, -level * 5, 1024);
}

int BlurPixels(ConstPixelView src, PixelView dst, int32_t level) {
  level = std::clamp(level, 0, 100);
  return Filter3x3(src, dst, level, 100);
}

}  // namespace pvl::imaging
