/*
 * Rotates pixel views of 1, 8, 24 or 32 bits. Angles within 1e-9 of a quarter turn are done as
 * exact pixel moves; other angles map each destination pixel centre back into the source about the
 * centres of both images, through a Mapping built once per call. RowSpan limits every destination
 * row to the run whose source points fall inside the source, and destination pixels outside it
 * keep their previous contents. The sampler is chosen by depth and kind: nearest for 1 bit, on
 * request or for 8 bits without a palette, bilinear with palette matching for other 8-bit images,
 * fixed-point bicubic for 24 and 32 bits.
 */
#include "platform/imaging/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/palette_match.h"

namespace pvl::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Moves whole B-byte pixels; the caller has checked that dst has the rotated size, so for 90 and
// 270 each destination row holds h pixels.
template <size_t B>
void QuarterTurnBytes(const ConstPixelView& src, const PixelView& dst, int degrees) {
  const uint32_t w = src.width, h = src.height;
  if (degrees == 180) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* in = src.row(y);
      // For 180 each source row is read forwards while its mirrored destination row is written
      // backwards from its last pixel.
      uint8_t* out = dst.row(h - 1 - y) + static_cast<size_t>(w - 1) * B;
      for (uint32_t x = 0; x < w; ++x, in += B, out -= B) std::memcpy(out, in, B);
    }
    return;
  }
  // Tiles keep both the reads and the scattered writes within the cache.
  constexpr uint32_t kTile = 64;
  for (uint32_t y0 = 0; y0 < h; y0 += kTile) {
    const uint32_t y1 = std::min(h, y0 + kTile);
    for (uint32_t x0 = 0; x0 < w; x0 += kTile) {
      const uint32_t x1 = std::min(w, x0 + kTile);
      for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* in = src.row(y);
        for (uint32_t x = x0; x < x1; ++x) {
          // 90 clockwise: (x, y) goes to (h - 1 - y, x); 270: to (y, w - 1 - x).
          uint8_t* out = degrees == 90 ? dst.row(x) + static_cast<size_t>(h - 1 - y) * B
                                       : dst.row(w - 1 - x) + static_cast<size_t>(y) * B;
          std::memcpy(out, in + static_cast<size_t>(x) * B, B);
        }
      }
    }
  }
}

void QuarterTurnBits(const ConstPixelView& src, const PixelView& dst, int degrees) {
  const uint32_t w = src.width, h = src.height;
  // Only set bits are written below, so whole destination rows, as RowBytes counts them, are
  // cleared first.
  for (uint32_t y = 0; y < dst.height; ++y) std::memset(dst.row(y), 0, RowBytes(dst.width, 1));
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = src.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      if (!GetBit(in, x)) continue;
      switch (degrees) {
        case 90: SetBit(dst.row(x), h - 1 - y, true); break;
        case 180: SetBit(dst.row(h - 1 - y), w - 1 - x, true); break;
        // The default is 270, the only other value RotateQuarterTurns lets through.
        default: SetBit(dst.row(w - 1 - x), y, true); break;
      }
    }
  }
}

// Cubic convolution weights (a = -0.5) for a fraction f of the way from the
// second to the third of four samples.
inline void CubicWeights(float f, float w[4]) {
  // At f = 0 the weights are 0, 1, 0, 0, so the second sample passes unchanged; at f = 0.5 they
  // are -0.0625, 0.5625, 0.5625, -0.0625.
  const float f2 = f * f, f3 = f2 * f;
  w[0] = -0.5f * f3 + f2 - 0.5f * f;
  w[1] = 1.5f * f3 - 2.5f * f2 + 1.0f;
  w[2] = -1.5f * f3 + 2.0f * f2 + 0.5f * f;
  w[3] = 0.5f * f3 - 0.5f * f2;
}

// Saturates to 0..255 and rounds halves up.
inline uint8_t ToByte(float v) {
  return static_cast<uint8_t>(v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<int>(v + 0.5f)));
}

// Destination offset (dx, dy) from its centre maps to source (dx cos + dy sin, dy cos - dx sin)
// plus the source centre, all in pixel units.
struct Mapping {
  double cos_a, sin_a;
  double dcx, dcy;  // centre of the destination
  double scx, scy;  // centre of the source
};

// For each destination row, the range of x whose source point lies inside
// the source rectangle (a convex shape, so it is one run).
bool RowSpan(const Mapping& m, const ConstPixelView& src, uint32_t dst_width, uint32_t y, int32_t* x0,
             int32_t* x1) {
  // Source point of destination (x + 0.5, y + 0.5) in pixel-centre coordinates:
  //   sx = (x + 0.5 - dcx) cos + (y + 0.5 - dcy) sin + scx - 0.5, linear in x.
  const double dy = y + 0.5 - m.dcy;
  // Source coordinates at x = 0; each further x adds cos_a to sx and subtracts sin_a from sy.
  const double sx0 = (0.5 - m.dcx) * m.cos_a + dy * m.sin_a + m.scx - 0.5;
  const double sy0 = dy * m.cos_a - (0.5 - m.dcx) * m.sin_a + m.scy - 0.5;
  double lo = 0.0, hi = dst_width;  // x in [lo, hi)
  auto clip = [&](double start, double step, double limit) {
    // keep x with -0.5 <= start + step * x < limit - 0.5
    const double a = -0.5 - start, b = limit - 0.5 - start;
    // A near-zero step means the coordinate does not change along the row: either every x is
    // inside and nothing is cut, or none is and the run is emptied.
    if (std::fabs(step) < 1e-12) {
      if (a > 0 || b <= 0) hi = lo;
      return;
    }
    // Solving for x gives the bounds, and a negative step reverses them: start = 2, step = -1,
    // limit 10 gives t0 = 2.5 and t1 = -7.5, swapped to -7.5 and 2.5.
    double t0 = a / step, t1 = b / step;
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
  };
  clip(sx0, m.cos_a, src.width);
  clip(sy0, -m.sin_a, src.height);
  if (hi <= lo) return false;
  *x0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor(lo)));
  *x1 = std::min<int32_t>(static_cast<int32_t>(dst_width), static_cast<int32_t>(std::ceil(hi)));
  // Floor and ceil widen the run to whole pixels, so its end pixels can map just outside the
  // source; the samplers check each pixel again.
  return *x0 < *x1;
}

// Cubic weights for fractions in 1/256 steps, in fixed point with 11
// fraction bits: the table serves every pixel, integer sums keep the inner
// loop free of conversions.
constexpr int kCubicBits = 11;
// 257 rows so that a fraction rounding up to 256/256 still has an entry; the rounding error of the
// four weights goes into the second, which keeps flat areas exactly flat.
struct CubicTable {
  int32_t w[257][4];
  CubicTable() {
    for (int i = 0; i <= 256; ++i) {
      float f[4];
      CubicWeights(i / 256.0f, f);
      int32_t sum = 0;
      for (int k = 0; k < 4; ++k) sum += w[i][k] = static_cast<int32_t>(std::lround(f[k] * (1 << kCubicBits)));
      w[i][1] += (1 << kCubicBits) - sum;  // the weights sum to exactly one
    }
  }
};

template <int C>
inline void CubicSample(const uint8_t* const rows[4], const int32_t cols[4], const int32_t* wx, const int32_t* wy,
                        uint8_t* out) {
  // Each horizontal sum is shifted down by 4 so the vertical sum stays within 32 bits: 255 times
  // weights near 2048 is about 2^19, 2^15 after the shift, and about 2^26 after the vertical
  // weights; the remaining 18 bits are removed with rounding.
  constexpr int kShift = 2 * kCubicBits - 4;
  const int32_t c0 = cols[0], c1 = cols[1], c2 = cols[2], c3 = cols[3];
  const int32_t x0 = wx[0], x1 = wx[1], x2 = wx[2], x3 = wx[3];
  for (int c = 0; c < C; ++c) {
    auto line = [&](const uint8_t* r) {
      return (x0 * r[c0 + c] + x1 * r[c1 + c] + x2 * r[c2 + c] + x3 * r[c3 + c]) >> 4;
    };
    const int32_t acc = wy[0] * line(rows[0]) + wy[1] * line(rows[1]) + wy[2] * line(rows[2]) +
                        wy[3] * line(rows[3]);
    const int32_t v = (acc + (1 << (kShift - 1))) >> kShift;
    // The negative lobes can push a result below 0 or above 255 near sharp edges, hence the clamp.
    out[c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

template <int C>
void RotateBicubic(const ConstPixelView& src, const PixelView& dst, const Mapping& m) {
  // One table per channel count, built on first use.
  static const CubicTable table;
  const int32_t w = static_cast<int32_t>(src.width), h = static_cast<int32_t>(src.height);
  // Tiles of the destination keep the source pixels they read (a slanted
  // band) within the caches.
  constexpr uint32_t kTileRows = 32;
  constexpr int32_t kTileColumns = 256;
  for (uint32_t ty = 0; ty < dst.height; ty += kTileRows)
  for (int32_t tx = 0; tx < static_cast<int32_t>(dst.width); tx += kTileColumns)
  for (uint32_t y = ty; y < std::min(dst.height, ty + kTileRows); ++y) {
    int32_t x0, x1;
    // RowSpan is recomputed for each tile a row crosses and then cut to that tile's columns.
    if (!RowSpan(m, src, dst.width, y, &x0, &x1)) continue;
    x0 = std::max(x0, tx);
    x1 = std::min(x1, tx + kTileColumns);
    if (x0 >= x1) continue;
    const double dy = y + 0.5 - m.dcy;
    // The source point moves by (cos, -sin) per destination pixel.
    const double sx0 = (0.5 - m.dcx) * m.cos_a + dy * m.sin_a + m.scx - 0.5;
    const double sy0 = dy * m.cos_a - (0.5 - m.dcx) * m.sin_a + m.scy - 0.5;
    uint8_t* out = dst.row(y);
    for (int32_t x = x0; x < x1; ++x) {
      const double sx = sx0 + x * m.cos_a;
      const double sy = sy0 - x * m.sin_a;
      // Rechecked because the run from RowSpan is rounded outwards.
      if (sx < -0.5 || sy < -0.5 || sx >= w - 0.5 || sy >= h - 0.5) continue;
      // Truncation of a positive number is its floor.
      const int32_t ix = static_cast<int32_t>(sx + 8.0) - 8, iy = static_cast<int32_t>(sy + 8.0) - 8;
      // The fraction is rounded to 1/256: sx = 10.3 gives ix = 10 and table row round(0.3 * 256) =
      // 77.
      const int32_t* wx = table.w[static_cast<int>((sx - ix) * 256.0 + 0.5)];
      const int32_t* wy = table.w[static_cast<int>((sy - iy) * 256.0 + 0.5)];
      const uint8_t* rows[4];
      int32_t cols[4];
      // The fast path needs columns ix - 1 to ix + 2 and rows iy - 1 to iy + 2 all inside the
      // source.
      if (ix >= 1 && iy >= 1 && ix + 2 < w && iy + 2 < h) {
        for (int k = 0; k < 4; ++k) {
          rows[k] = src.row(static_cast<uint32_t>(iy - 1 + k));
          cols[k] = (ix - 1 + k) * C;
        }
      } else {  // near an edge the edge pixels repeat
        for (int k = 0; k < 4; ++k) {
          rows[k] = src.row(static_cast<uint32_t>(std::clamp(iy - 1 + k, 0, h - 1)));
          cols[k] = std::clamp(ix - 1 + k, 0, w - 1) * C;
        }
      }
      CubicSample<C>(rows, cols, wx, wy, out + static_cast<size_t>(x) * C);
    }
  }
}

// 8-bit palette images: the four neighbours' colours are mixed and the mix
// is matched back to the palette.
void RotateBilinearIndexed(const ConstPixelView& src, const PixelView& dst, const Mapping& m,
                           const PaletteEntry* palette, uint32_t palette_size) {
  // The matcher is built once per call and queried once per written pixel.
  PaletteMatcher matcher(palette, palette_size);
  const int32_t w = static_cast<int32_t>(src.width), h = static_cast<int32_t>(src.height);
  for (uint32_t y = 0; y < dst.height; ++y) {
    int32_t x0, x1;
    if (!RowSpan(m, src, dst.width, y, &x0, &x1)) continue;
    const double dy = y + 0.5 - m.dcy;
    uint8_t* out = dst.row(y);
    for (int32_t x = x0; x < x1; ++x) {
      const double dx = x + 0.5 - m.dcx;
      const double sx = dx * m.cos_a + dy * m.sin_a + m.scx - 0.5;
      const double sy = dy * m.cos_a - dx * m.sin_a + m.scy - 0.5;
      if (sx < -0.5 || sy < -0.5 || sx >= w - 0.5 || sy >= h - 0.5) continue;
      // Neighbours are the pixels on either side of the point; at an edge the clamps repeat the
      // border, e.g. sx = -0.3 gives fx = -1 and both xa and xb become 0.
      const double fx = std::floor(sx), fy = std::floor(sy);
      const double ax = sx - fx, ay = sy - fy;
      const int32_t xa = std::clamp(static_cast<int32_t>(fx), 0, w - 1);
      const int32_t xb = std::clamp(static_cast<int32_t>(fx) + 1, 0, w - 1);
      const int32_t ya = std::clamp(static_cast<int32_t>(fy), 0, h - 1);
      const int32_t yb = std::clamp(static_cast<int32_t>(fy) + 1, 0, h - 1);
      const PaletteEntry& p00 = palette[src.row(static_cast<uint32_t>(ya))[xa]];
      const PaletteEntry& p01 = palette[src.row(static_cast<uint32_t>(ya))[xb]];
      const PaletteEntry& p10 = palette[src.row(static_cast<uint32_t>(yb))[xa]];
      const PaletteEntry& p11 = palette[src.row(static_cast<uint32_t>(yb))[xb]];
      // Interpolates one channel, chosen by member pointer, along x on both rows and then along y.
      auto mix = [&](uint8_t PaletteEntry::*channel) {
        const double top = p00.*channel + (p01.*channel - p00.*channel) * ax;
        const double bottom = p10.*channel + (p11.*channel - p10.*channel) * ax;
        return ToByte(static_cast<float>(top + (bottom - top) * ay));
      };
      out[x] = matcher.Nearest(mix(&PaletteEntry::red), mix(&PaletteEntry::green), mix(&PaletteEntry::blue));
    }
  }
}

// Takes the source pixel whose centre is nearest by rounding sx and sy, copying bits / 8 bytes, or
// a single bit for 1-bit images.
void RotateNearest(const ConstPixelView& src, const PixelView& dst, const Mapping& m) {
  const int32_t w = static_cast<int32_t>(src.width), h = static_cast<int32_t>(src.height);
  const size_t bytes = src.bits / 8;
  for (uint32_t y = 0; y < dst.height; ++y) {
    int32_t x0, x1;
    if (!RowSpan(m, src, dst.width, y, &x0, &x1)) continue;
    const double dy = y + 0.5 - m.dcy;
    uint8_t* out = dst.row(y);
    for (int32_t x = x0; x < x1; ++x) {
      const double dx = x + 0.5 - m.dcx;
      const double sx = dx * m.cos_a + dy * m.sin_a + m.scx - 0.5;
      const double sy = dy * m.cos_a - dx * m.sin_a + m.scy - 0.5;
      const int32_t ix = static_cast<int32_t>(std::floor(sx + 0.5));
      const int32_t iy = static_cast<int32_t>(std::floor(sy + 0.5));
      // Points in the RowSpan run can still round outside the source; those pixels are left
      // untouched.
      if (ix < 0 || iy < 0 || ix >= w || iy >= h) continue;
      const uint8_t* in = src.row(static_cast<uint32_t>(iy));
      if (src.bits == 1)
        SetBit(out, static_cast<uint32_t>(x), GetBit(in, static_cast<uint32_t>(ix)));
      else
        std::memcpy(out + static_cast<size_t>(x) * bytes, in + static_cast<size_t>(ix) * bytes, bytes);
    }
  }
}

bool KnownDepth(uint32_t bits) { return bits == 1 || bits == 8 || bits == 24 || bits == 32; }

}  // namespace

// Returns 0 to 3 when the angle lies within 1e-9 of a multiple of a quarter turn, else -1;
// negative remainders are folded up, so -pi/2 gives -1 % 4 = -1 and then 3.
int QuarterTurnsOf(double radians) {
  const double turns = radians / (kPi / 2);
  const double whole = std::round(turns);
  if (std::fabs(turns - whole) > 1e-9) return -1;
  long q = std::lround(whole) % 4;
  if (q < 0) q += 4;
  return static_cast<int>(q);
}

int RotateQuarterTurns(ConstPixelView src, PixelView dst, int degrees) {
  if (src.empty() || dst.empty() || src.bits != dst.bits || !KnownDepth(src.bits)) return KitResult(kErrBadParam);
  if (degrees != 90 && degrees != 180 && degrees != 270) return KitResult(kErrBadParam);
  const bool swaps = degrees != 180;
  // Quarter turns need dst to have exactly the rotated size, with width and height swapped for 90
  // and 270.
  if ((swaps ? dst.width != src.height || dst.height != src.width
             : dst.width != src.width || dst.height != src.height))
    return KitResult(kErrBadParam);
  switch (src.bits) {
    case 1: QuarterTurnBits(src, dst, degrees); break;
    case 8: QuarterTurnBytes<1>(src, dst, degrees); break;
    case 24: QuarterTurnBytes<3>(src, dst, degrees); break;
    default: QuarterTurnBytes<4>(src, dst, degrees); break;
  }
  return KitResult(kErrOk);
}

int RotateAnyAngle(ConstPixelView src, PixelView dst, double radians, RotateInterpolation kind,
                   const PaletteEntry* palette, uint32_t palette_size) {
  if (src.empty() || dst.empty() || src.bits != dst.bits || !KnownDepth(src.bits)) return KitResult(kErrBadParam);
  if (!std::isfinite(radians)) return KitResult(kErrBadParam);
  const int quarter = QuarterTurnsOf(radians);
  if (quarter >= 0) {
    const bool swaps = quarter % 2 == 1;
    const uint32_t tw = swaps ? src.height : src.width, th = swaps ? src.width : src.height;
    // For an exact quarter turn dst may be larger than the rotated image, but never smaller.
    if (dst.width < tw || dst.height < th) return KitResult(kErrBadParam);
    // part shares dst's pixels and stride, so the result lands in dst's top-left corner and
    // RotateQuarterTurns sees the exact size it requires.
    PixelView part{dst.pixels, tw, th, dst.bits, dst.stride};
    if (quarter == 0) {
      for (uint32_t y = 0; y < th; ++y) std::memcpy(part.row(y), src.row(y), RowBytes(tw, src.bits));
      return KitResult(kErrOk);
    }
    return RotateQuarterTurns(src, part, quarter * 90);
  }
  // With the centres at half the sizes, the source centre lands on the destination centre whatever
  // their sizes.
  const Mapping m{std::cos(radians), std::sin(radians), dst.width / 2.0, dst.height / 2.0,
                  src.width / 2.0, src.height / 2.0};
  // An 8-bit image without a palette is treated as indices that cannot be mixed, so it is rotated
  // by nearest neighbour like 1-bit images.
  if (src.bits == 1 || kind == kRotateNearest || (src.bits == 8 && palette == nullptr)) {
    RotateNearest(src, dst, m);
  } else if (src.bits == 8) {
    RotateBilinearIndexed(src, dst, m, palette, palette_size);
  } else if (src.bits == 24) {
    RotateBicubic<3>(src, dst, m);
  } else {
    RotateBicubic<4>(src, dst, m);
  }
  return KitResult(kErrOk);
}

}  // namespace pvl::imaging

// Bounding box of a width x height rectangle turned by radians: 100 x 50 at 90 degrees gives 50 x
// 100, and at 45 degrees about 106.07 on each side, rounded up to 107.
bool IS40_GetRotatedPixelSize(uint32_t width, uint32_t height, double radians, uint32_t* out_width,
                              uint32_t* out_height) {
  // Returns false for a zero side or a non-finite angle, leaving both outputs unwritten.
  if (width == 0 || height == 0 || !std::isfinite(radians)) return false;
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  const double w = width * c + height * s, h = width * s + height * c;
  // Rounding error must not add a row or column to an exact side.
  auto up = [](double v) { return static_cast<uint32_t>(std::max(1.0, std::ceil(v - 1e-6))); };
  *out_width = up(w);
  *out_height = up(h);
  return true;
}
