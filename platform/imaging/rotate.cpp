#include "platform/imaging/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/palette_match.h"

namespace pvl::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

template <size_t B>
void QuarterTurnBytes(const ConstPixelView& src, const PixelView& dst, int degrees) {
  const uint32_t w = src.width, h = src.height;
  if (degrees == 180) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* in = src.row(y);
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
  for (uint32_t y = 0; y < dst.height; ++y) std::memset(dst.row(y), 0, RowBytes(dst.width, 1));
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = src.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      if (!GetBit(in, x)) continue;
      switch (degrees) {
        case 90: SetBit(dst.row(x), h - 1 - y, true); break;
        case 180: SetBit(dst.row(h - 1 - y), w - 1 - x, true); break;
        default: SetBit(dst.row(w - 1 - x), y, true); break;
      }
    }
  }
}

// Cubic convolution weights (a = -0.5) for a fraction f of the way from the
// second to the third of four samples.
inline void CubicWeights(float f, float w[4]) {
  const float f2 = f * f, f3 = f2 * f;
  w[0] = -0.5f * f3 + f2 - 0.5f * f;
  w[1] = 1.5f * f3 - 2.5f * f2 + 1.0f;
  w[2] = -1.5f * f3 + 2.0f * f2 + 0.5f * f;
  w[3] = 0.5f * f3 - 0.5f * f2;
}

inline uint8_t ToByte(float v) {
  return static_cast<uint8_t>(v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<int>(v + 0.5f)));
}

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
  const double sx0 = (0.5 - m.dcx) * m.cos_a + dy * m.sin_a + m.scx - 0.5;
  const double sy0 = dy * m.cos_a - (0.5 - m.dcx) * m.sin_a + m.scy - 0.5;
  double lo = 0.0, hi = dst_width;  // x in [lo, hi)
  auto clip = [&](double start, double step, double limit) {
    // keep x with -0.5 <= start + step * x < limit - 0.5
    const double a = -0.5 - start, b = limit - 0.5 - start;
    if (std::fabs(step) < 1e-12) {
      if (a > 0 || b <= 0) hi = lo;
      return;
    }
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
  return *x0 < *x1;
}

template <int C>
void RotateBicubic(const ConstPixelView& src, const PixelView& dst, const Mapping& m) {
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
      const double fx = std::floor(sx), fy = std::floor(sy);
      const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
      float wx[4], wy[4];
      CubicWeights(static_cast<float>(sx - fx), wx);
      CubicWeights(static_cast<float>(sy - fy), wy);
      int32_t cols[4];
      for (int k = 0; k < 4; ++k) cols[k] = std::clamp(ix - 1 + k, 0, w - 1) * C;
      float acc[C] = {};
      for (int j = 0; j < 4; ++j) {
        const uint8_t* row = src.row(static_cast<uint32_t>(std::clamp(iy - 1 + j, 0, h - 1)));
        float racc[C] = {};
        for (int k = 0; k < 4; ++k)
          for (int c = 0; c < C; ++c) racc[c] += wx[k] * row[cols[k] + c];
        for (int c = 0; c < C; ++c) acc[c] += wy[j] * racc[c];
      }
      for (int c = 0; c < C; ++c) out[static_cast<size_t>(x) * C + c] = ToByte(acc[c]);
    }
  }
}

// 8-bit palette images: the four neighbours' colours are mixed and the mix
// is matched back to the palette.
void RotateBilinearIndexed(const ConstPixelView& src, const PixelView& dst, const Mapping& m,
                           const PaletteEntry* palette, uint32_t palette_size) {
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
      const double fx = std::floor(sx), fy = std::floor(sy);
      const double ax = sx - fx, ay = sy - fy;
      const int32_t xa = std::clamp(static_cast<int32_t>(fx), 0, w - 1);
      const int32_t xb = std::clamp(static_cast<int32_t>(fx) + 1, 0, w - 1);
      const int32_t ya = std::clamp(static_cast<int32_t>(fy), 0, h - 1);
      const int32_t yb = std::clamp(static_cast<int32_t>(fy) + 1, 0, h - 1);
      const uint8_t* p00 = &palette[src.row(static_cast<uint32_t>(ya))[xa]].blue;
      const uint8_t* p01 = &palette[src.row(static_cast<uint32_t>(ya))[xb]].blue;
      const uint8_t* p10 = &palette[src.row(static_cast<uint32_t>(yb))[xa]].blue;
      const uint8_t* p11 = &palette[src.row(static_cast<uint32_t>(yb))[xb]].blue;
      uint8_t mix[3];
      for (int c = 0; c < 3; ++c) {
        const double top = p00[c] + (p01[c] - p00[c]) * ax;
        const double bottom = p10[c] + (p11[c] - p10[c]) * ax;
        mix[c] = ToByte(static_cast<float>(top + (bottom - top) * ay));
      }
      out[x] = matcher.Nearest(mix[2], mix[1], mix[0]);
    }
  }
}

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
    if (dst.width < tw || dst.height < th) return KitResult(kErrBadParam);
    PixelView part{dst.pixels, tw, th, dst.bits, dst.stride};
    if (quarter == 0) {
      for (uint32_t y = 0; y < th; ++y) std::memcpy(part.row(y), src.row(y), RowBytes(tw, src.bits));
      return KitResult(kErrOk);
    }
    return RotateQuarterTurns(src, part, quarter * 90);
  }
  const Mapping m{std::cos(radians), std::sin(radians), dst.width / 2.0, dst.height / 2.0,
                  src.width / 2.0, src.height / 2.0};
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

bool IS40_GetRotatedPixelSize(uint32_t width, uint32_t height, double radians, uint32_t* out_width,
                              uint32_t* out_height) {
  if (width == 0 || height == 0 || !std::isfinite(radians)) return false;
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  const double w = width * c + height * s, h = width * s + height * c;
  // Rounding error must not add a row or column to an exact side.
  auto up = [](double v) { return static_cast<uint32_t>(std::max(1.0, std::ceil(v - 1e-6))); };
  *out_width = up(w);
  *out_height = up(h);
  return true;
}
