#include "platform/imaging/filter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace pvl::imaging {
namespace {

// Each output value is v + (avg - v) * num / den, rounded half away from
// zero, with avg the weighted 3 x 3 average in sixteenths. With
// diff16 = 16 * (avg - v) and a = |diff16 * num| the step is
// (a + 8 den) / (16 den), which the two kinds compute without a division:
// sharpen divides by 16 * 1024, a shift; blur by 16 * 100 = 64 * 25, a
// shift and a multiplication by ceil(2^17 / 25) that is exact for every
// a + 800 below 2^16 * 25 / 3 (a reaches 4080 * 100 at most).
struct SharpenKind {
  static int32_t Quotient(int32_t a) { return (a + 8192) >> 14; }
};
struct BlurKind {
  static int32_t Quotient(int32_t a) { return (((a + 800) >> 6) * 5243) >> 17; }
};

// Rows are held with one pixel repeated at each end, so every sample finds
// its eight neighbours without a test for the image's edges.
constexpr size_t kPad = 3;

void LoadPadded(const uint8_t* row, size_t bytes, uint8_t* padded) {
  std::memcpy(padded, row, kPad);
  std::memcpy(padded + kPad, row, bytes);
  std::memcpy(padded + kPad + bytes, row + bytes - kPad, kPad);
}

// Fixed-length strips, which the compiler turns into vector code.
constexpr size_t kStrip = 32;

template <class Kind>
inline uint8_t FilterSample(int32_t sum16, int32_t v, int32_t num) {
  const int32_t delta = (sum16 - 16 * v) * num;
  const int32_t a = delta < 0 ? -delta : delta;
  const int32_t q = Kind::Quotient(a);
  const int32_t out = v + (delta < 0 ? -q : q);
  return static_cast<uint8_t>(out < 0 ? 0 : (out > 255 ? 255 : out));
}

// One output row from three padded rows; `col` has room for bytes + 2 pads.
template <class Kind>
void FilterRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, size_t bytes,
               int32_t num, int16_t* col) {
  const size_t padded = bytes + 2 * kPad;
  size_t i = 0;
  for (; i + kStrip <= padded; i += kStrip) {
    const uint8_t* __restrict u = up + i;
    const uint8_t* __restrict m = mid + i;
    const uint8_t* __restrict d = down + i;
    int16_t* __restrict c = col + i;
    for (size_t j = 0; j < kStrip; ++j) c[j] = static_cast<int16_t>(u[j] + 2 * m[j] + d[j]);
  }
  for (; i < padded; ++i) col[i] = static_cast<int16_t>(up[i] + 2 * mid[i] + down[i]);

  const uint8_t* centre = mid + kPad;
  i = 0;
  for (; i + kStrip <= bytes; i += kStrip) {
    const int16_t* __restrict c = col + i;
    const uint8_t* __restrict m = centre + i;
    uint8_t* __restrict o = out + i;
    for (size_t j = 0; j < kStrip; ++j)
      o[j] = FilterSample<Kind>(c[j] + 2 * c[j + kPad] + c[j + 2 * kPad], m[j], num);
  }
  for (; i < bytes; ++i) out[i] = FilterSample<Kind>(col[i] + 2 * col[i + kPad] + col[i + 2 * kPad], centre[i], num);
}

// Filters the view in place through a ring of three source rows: the rows
// above and at the one being written are kept as they were, the row below
// is still untouched in the view.
template <class Kind>
int Filter3x3(const PixelView& view, int32_t num) {
  if (view.empty() || view.bits != 24) return KitResult(kErrBadParam);
  const size_t bytes = static_cast<size_t>(view.width) * 3;
  const size_t padded = bytes + 2 * kPad;
  const uint32_t h = view.height;
  try {
    std::vector<uint8_t> ring(3 * padded);
    std::vector<int16_t> col(padded);
    uint8_t* above = ring.data();
    uint8_t* here = above + padded;
    uint8_t* below = here + padded;
    LoadPadded(view.row(0), bytes, here);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* up = y == 0 ? here : above;
      const uint8_t* down = here;
      if (y + 1 < h) {
        LoadPadded(view.row(y + 1), bytes, below);
        down = below;
      }
      FilterRow<Kind>(up, here, down, view.row(y), bytes, num, col.data());
      std::swap(above, here);
      std::swap(here, below);
    }
  } catch (const std::bad_alloc&) {
    return KitResult(kErrOutOfMemory);
  }
  return KitResult(kErrOk);
}

}  // namespace

int SharpenPixels(PixelView pixels, int32_t level) {
  level = std::clamp(level, 0, 100);
  return Filter3x3<SharpenKind>(pixels, -level * 5);
}

int BlurPixels(PixelView pixels, int32_t level) {
  level = std::clamp(level, 0, 100);
  return Filter3x3<BlurKind>(pixels, level);
}

}  // namespace pvl::imaging
