/*
 * Maps 24-bit pixels to palette indices by serpentine Floyd-Steinberg error diffusion through a
 * PaletteMatcher. IS40_RGBTo8BitDithered is a C-style entry point that checks its arguments,
 * builds the matcher and runs the dither. It reports the outcome, including running out of memory,
 * as a kit code.
 */
#include "platform/imaging/dither.h"

#include <algorithm>
#include <new>
#include <vector>

namespace pvl::imaging {

void FloydSteinbergDither(ConstPixelView rgb, uint8_t* out, size_t out_stride, PaletteMatcher& matcher) {
  const PaletteEntry* palette = matcher.palette();
  const int32_t w = static_cast<int32_t>(rgb.width);
  // Errors of the current and the next row, in sixteenths, with one spare
  // pixel at each end so the edges need no tests.
  std::vector<int32_t> current((static_cast<size_t>(w) + 2) * 3, 0), next((static_cast<size_t>(w) + 2) * 3, 0);
  for (uint32_t y = 0; y < rgb.height; ++y) {
    const uint8_t* in = rgb.row(y);
    uint8_t* dst = out + y * out_stride;
    const bool forward = (y % 2) == 0;
    const int32_t step = forward ? 1 : -1;
    std::fill(next.begin(), next.end(), 0);
    for (int32_t i = 0; i < w; ++i) {
      const int32_t x = forward ? i : w - 1 - i;
      const size_t e = static_cast<size_t>(x + 1) * 3;
      int32_t want[3];
      // Errors are kept in sixteenths; adding 8 before dividing rounds, so an error of 40
      // sixteenths adds 3.
      for (int c = 0; c < 3; ++c) want[c] = std::clamp(in[x * 3 + c] + (current[e + c] + 8) / 16, 0, 255);
      const uint8_t index = matcher.Nearest(static_cast<uint8_t>(want[0]), static_cast<uint8_t>(want[1]),
                                            static_cast<uint8_t>(want[2]));
      dst[x] = index;
      const int32_t got[3] = {palette[index].red, palette[index].green, palette[index].blue};
      for (int c = 0; c < 3; ++c) {
        const int32_t err = want[c] - got[c];
        // step follows the walking direction, so "ahead" and the diagonals flip on odd rows. The
        // spare slots at both ends take the error that runs off the edges.
        current[e + step * 3 + c] += err * 7;
        next[e - step * 3 + c] += err * 3;
        next[e + c] += err * 5;
        next[e + step * 3 + c] += err;
      }
    }
    // After the swap, the old current row becomes next and is zeroed at the start of the following
    // row.
    std::swap(current, next);
  }
}

}  // namespace pvl::imaging

bool IS40_RGBTo8BitDithered(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* indices,
                            const pvl::imaging::PaletteEntry* palette, uint32_t palette_size) {
  using namespace pvl::imaging;
  // A palette of fewer than two entries is refused, as are null pointers and empty sizes.
  if (rgb == nullptr || indices == nullptr || palette == nullptr || width == 0 || height == 0 ||
      palette_size < 2 || palette_size > 256) {
    KitResult(kErrBadParam);
    return false;
  }
  try {
    PaletteMatcher matcher(palette, palette_size);
    // Index rows are width bytes apart, so indices must hold width * height bytes.
    FloydSteinbergDither(WholeImage(rgb, width, height, 24), indices, width, matcher);
  } catch (const std::bad_alloc&) {
    KitResult(kErrOutOfMemory);
    return false;
  }
  KitResult(kErrOk);
  return true;
}
