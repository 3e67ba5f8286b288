#include "platform/imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>


namespace pvl::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Weights are fixed point with 14 fraction bits; the row between the two
// passes keeps 6 fraction bits, which leaves room for the negative lobes of
// the sinc filters in 32-bit sums.
constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;
constexpr int kMidBits = 6;
constexpr int32_t kMidMax = 255 << kMidBits;
constexpr int kVerticalShift = kWeightBits - kMidBits;
constexpr int kHorizontalShift = kWeightBits + kMidBits;

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = kPi * x;
  return std::sin(px) / px;
}

// Mitchell-Netravali family of cubics.
double Cubic(double b, double c, double x) {
  const double ax = std::fabs(x);
  if (ax < 1.0)
    return ((12 - 9 * b - 6 * c) * ax * ax * ax + (-18 + 12 * b + 6 * c) * ax * ax + (6 - 2 * b)) / 6;
  if (ax < 2.0)
    return ((-b - 6 * c) * ax * ax * ax + (6 * b + 30 * c) * ax * ax + (-12 * b - 48 * c) * ax +
            (8 * b + 24 * c)) / 6;
  return 0.0;
}

// The kit's bicubic convolution (a = -1).
double KeysCubic(double x) {
  const double ax = std::fabs(x);
  if (ax < 1.0) return 1.0 - 2.0 * ax * ax + ax * ax * ax;
  if (ax < 2.0) return 4.0 - 8.0 * ax + 5.0 * ax * ax - ax * ax * ax;
  return 0.0;
}

// One output index's weights in floating point before quantising.
struct Taps {
  int32_t first = 0;
  std::vector<double> w;
};

}  // namespace

double ResampleFilterRadius(int method) {
  switch (method) {
    case kResampleBox: return 0.5;
    case kResampleTriangle: case kResampleHamming: case kResampleHermite:
    case kResampleHermite2: case kResampleHanning: return 1.0;
    case kResampleGaussian: return 1.25;
    case kResampleBell: return 1.5;
    case kResampleBSpline: case kResampleBSpline2: case kResampleMitchell:
    case kResampleCatmullRom: return 2.0;
    case kResampleLanczos: return 3.0;
    case kResampleSinc: return 4.0;
    default: return 0.0;
  }
}

double ResampleFilterKernel(int method, double x) {
  const double ax = std::fabs(x);
  switch (method) {
    case kResampleBox: return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
    case kResampleTriangle: return ax < 1.0 ? 1.0 - ax : 0.0;
    case kResampleHamming: return ax < 1.0 ? 0.54 + 0.46 * std::cos(kPi * x) : 0.0;
    case kResampleGaussian: return ax < 1.25 ? std::exp(-2.0 * x * x) * std::sqrt(2.0 / kPi) : 0.0;
    case kResampleBell:
      if (ax < 0.5) return 0.75 - x * x;
      if (ax < 1.5) return 0.5 * (ax - 1.5) * (ax - 1.5);
      return 0.0;
    case kResampleBSpline: case kResampleBSpline2:
      if (ax < 1.0) return 0.5 * ax * ax * ax - x * x + 2.0 / 3.0;
      if (ax < 2.0) return (2.0 - ax) * (2.0 - ax) * (2.0 - ax) / 6.0;
      return 0.0;
    case kResampleHermite: case kResampleHermite2:
      return ax < 1.0 ? 2.0 * ax * ax * ax - 3.0 * x * x + 1.0 : 0.0;
    case kResampleLanczos: return ax < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
    case kResampleMitchell: return Cubic(1.0 / 3.0, 1.0 / 3.0, x);
    case kResampleSinc: return ax < 4.0 ? Sinc(x) : 0.0;
    case kResampleHanning: return ax < 1.0 ? 0.5 + 0.5 * std::cos(kPi * x) : 0.0;
    case kResampleCatmullRom: return Cubic(0.0, 0.5, x);
    default: return 0.0;
  }
}

namespace {

// Floating-point taps of output index i for one axis.
Taps ComputeTaps(int method, uint32_t src_size, uint32_t dst_size, uint32_t i) {
  const double scale = static_cast<double>(src_size) / dst_size;  // source pixels per output pixel
  const int32_t last = static_cast<int32_t>(src_size) - 1;
  Taps t;
  auto add_clamped = [&](int32_t j, double w) {
    // Samples beyond an edge repeat the edge pixel.
    j = std::clamp(j, 0, last);
    if (t.w.empty()) {
      t.first = j;
      t.w.push_back(w);
      return;
    }
    while (j >= t.first + static_cast<int32_t>(t.w.size())) t.w.push_back(0.0);
    t.w[j - t.first] += w;
  };

  switch (method) {
    case kResampleBlockAverage: {
      int32_t lo = static_cast<int32_t>(std::floor(i * scale));
      int32_t hi = static_cast<int32_t>(std::floor((i + 1) * scale));
      lo = std::min(lo, last);
      hi = std::clamp(hi, lo + 1, last + 1);
      t.first = lo;
      t.w.assign(static_cast<size_t>(hi - lo), 1.0);
      return t;
    }
    case kResampleAreaAverage: {
      const double a = i * scale, b = (i + 1) * scale;
      const int32_t lo = std::min(static_cast<int32_t>(std::floor(a)), last);
      const int32_t hi = std::clamp(static_cast<int32_t>(std::ceil(b)), lo + 1, last + 1);
      t.first = lo;
      for (int32_t j = lo; j < hi; ++j) {
        const double cover = std::min<double>(b, j + 1) - std::max<double>(a, j);
        t.w.push_back(std::max(cover, 0.0));
      }
      return t;
    }
    case kResampleBilinear: {
      const double c = (i + 0.5) * scale - 0.5;
      const double j0 = std::floor(c);
      const double f = c - j0;
      add_clamped(static_cast<int32_t>(j0), 1.0 - f);
      add_clamped(static_cast<int32_t>(j0) + 1, f);
      return t;
    }
    case kResampleBicubic: {
      const double c = (i + 0.5) * scale - 0.5;
      const double j0 = std::floor(c);
      for (int k = -1; k <= 2; ++k) add_clamped(static_cast<int32_t>(j0) + k, KeysCubic(c - (j0 + k)));
      return t;
    }
    case kResampleNearest: {
      const int32_t j = static_cast<int32_t>(std::floor((i + 0.5) * scale));
      add_clamped(j, 1.0);
      return t;
    }
    default: break;
  }

  // Filters: the kernel is stretched over the source when reducing.
  const double stretch = std::max(scale, 1.0);
  const double support = ResampleFilterRadius(method) * stretch;
  const double centre = (i + 0.5) * scale;  // in source coordinates, pixel j spans [j, j + 1)
  const int32_t lo = static_cast<int32_t>(std::floor(centre - support - 0.5));
  const int32_t hi = static_cast<int32_t>(std::ceil(centre + support + 0.5));
  for (int32_t j = lo; j <= hi; ++j) {
    const double w = ResampleFilterKernel(method, (j + 0.5 - centre) / stretch);
    if (w != 0.0) add_clamped(j, w);
  }
  if (t.w.empty()) add_clamped(static_cast<int32_t>(std::floor(centre)), 1.0);
  return t;
}

// Fixed-point weights of every output index of one axis, `taps` apart.
struct AxisWeights {
  std::vector<int32_t> first;
  std::vector<int32_t> count;
  std::vector<int16_t> w;
  size_t taps = 0;
};

AxisWeights ComputeAxis(int method, uint32_t src_size, uint32_t dst_size) {
  std::vector<Taps> all(dst_size);
  size_t taps = 1;
  for (uint32_t i = 0; i < dst_size; ++i) {
    Taps& t = all[i];
    t = ComputeTaps(method, src_size, dst_size, i);
    double sum = 0.0;
    for (double w : t.w) sum += w;
    if (std::fabs(sum) < 1e-12) {  // a kernel that vanishes here: take the nearest pixel
      const int32_t j = std::min<int32_t>(static_cast<int32_t>(std::floor((i + 0.5) * src_size / dst_size)),
                                          static_cast<int32_t>(src_size) - 1);
      t.first = j;
      t.w.assign(1, 1.0);
      sum = 1.0;
    }
    for (double& w : t.w) w /= sum;
    taps = std::max(taps, t.w.size());
  }

  AxisWeights a;
  a.taps = taps;
  a.first.resize(dst_size);
  a.count.resize(dst_size);
  a.w.assign(dst_size * taps, 0);
  std::vector<int32_t> q;
  for (uint32_t i = 0; i < dst_size; ++i) {
    const Taps& t = all[i];
    q.resize(t.w.size());
    // Each fixed-point weight is the step of the rounded running sum, so the
    // weights sum to exactly one (a flat area stays exactly flat) and the
    // rounding error never piles up on one tap, even across thousands.
    double running = 0.0;
    int32_t previous = 0;
    for (size_t k = 0; k < t.w.size(); ++k) {
      running += t.w[k];
      const int32_t now = k + 1 == t.w.size() ? kWeightOne : static_cast<int32_t>(std::lround(running * kWeightOne));
      q[k] = now - previous;
      previous = now;
    }
    size_t lo = 0, hi = q.size();
    while (lo + 1 < hi && q[lo] == 0) ++lo;
    while (hi - 1 > lo && q[hi - 1] == 0) --hi;
    a.first[i] = t.first + static_cast<int32_t>(lo);
    a.count[i] = static_cast<int32_t>(hi - lo);
    for (size_t k = lo; k < hi; ++k) a.w[i * taps + (k - lo)] = static_cast<int16_t>(q[k]);
  }
  return a;
}

// One output row's vertical filtering of a whole source row width: the
// block of sums stays in the first-level cache while the taps stream by.
// Inner loops run over fixed-length strips, which the compiler turns into
// vector code; the rest of a block goes one by one.
constexpr size_t kStrip = 32;

template <class RowAt>
void VerticalPass(RowAt& row_at, size_t row_len, int32_t first, int32_t count, const int16_t* weights,
                  int32_t* acc, uint16_t* mid) {
  constexpr size_t kBlock = 4096;
  constexpr int32_t kBias = 1 << (kVerticalShift - 1);
  for (size_t x0 = 0; x0 < row_len; x0 += kBlock) {
    const size_t n = std::min(kBlock, row_len - x0);
    for (int32_t k = 0; k < count; ++k) {
      const uint8_t* in = row_at(static_cast<uint32_t>(first + k)) + x0;
      const int32_t w = weights[k];
      size_t i = 0;
      if (k == 0) {
        for (; i + kStrip <= n; i += kStrip) {
          int32_t* __restrict a = acc + i;
          const uint8_t* __restrict p = in + i;
          for (size_t j = 0; j < kStrip; ++j) a[j] = kBias + p[j] * w;
        }
        for (; i < n; ++i) acc[i] = kBias + in[i] * w;
      } else {
        for (; i + kStrip <= n; i += kStrip) {
          int32_t* __restrict a = acc + i;
          const uint8_t* __restrict p = in + i;
          for (size_t j = 0; j < kStrip; ++j) a[j] += p[j] * w;
        }
        for (; i < n; ++i) acc[i] += in[i] * w;
      }
    }
    uint16_t* out = mid + x0;
    size_t i = 0;
    for (; i + kStrip <= n; i += kStrip) {
      const int32_t* __restrict a = acc + i;
      uint16_t* __restrict o = out + i;
      for (size_t j = 0; j < kStrip; ++j) {
        const int32_t v = a[j] >> kVerticalShift;
        o[j] = static_cast<uint16_t>(std::clamp(v, 0, kMidMax));
      }
    }
    for (; i < n; ++i) out[i] = static_cast<uint16_t>(std::clamp(acc[i] >> kVerticalShift, 0, kMidMax));
  }
}

inline uint8_t FinalByte(int32_t acc) {
  const int32_t v = acc >> kHorizontalShift;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int C>
void HorizontalPass(const uint16_t* mid, uint8_t* out, const AxisWeights& a, uint32_t dst_width) {
  const size_t taps = a.taps;
  for (uint32_t x = 0; x < dst_width; ++x) {
    const int16_t* w = a.w.data() + x * taps;
    const uint16_t* p = mid + static_cast<size_t>(a.first[x]) * C;
    const int32_t n = a.count[x];
    // Separate sums per channel, kept in registers.
    int32_t s0 = 1 << (kHorizontalShift - 1), s1 = s0, s2 = s0, s3 = s0;
    for (int32_t k = 0; k < n; ++k, p += C) {
      const int32_t wk = w[k];
      s0 += wk * p[0];
      if constexpr (C > 1) {
        s1 += wk * p[1];
        s2 += wk * p[2];
      }
      if constexpr (C > 3) s3 += wk * p[3];
    }
    uint8_t* o = out + static_cast<size_t>(x) * C;
    o[0] = FinalByte(s0);
    if constexpr (C > 1) {
      o[1] = FinalByte(s1);
      o[2] = FinalByte(s2);
    }
    if constexpr (C > 3) o[3] = FinalByte(s3);
  }
}

// The two passes over every output row; row_at(y) gives source row y,
// asked for in windows that move down the image.
template <class RowAt>
void ResampleAllRows(const AxisWeights& horizontal, const AxisWeights& vertical, size_t row_len, int channels,
                     const PixelView& dst, RowAt& row_at) {
  std::vector<int32_t> acc(std::min<size_t>(row_len, 4096));
  std::vector<uint16_t> mid(row_len);
  for (uint32_t y = 0; y < dst.height; ++y) {
    VerticalPass(row_at, row_len, vertical.first[y], vertical.count[y], vertical.w.data() + y * vertical.taps,
                 acc.data(), mid.data());
    uint8_t* out = dst.row(y);
    switch (channels) {
      case 1: HorizontalPass<1>(mid.data(), out, horizontal, dst.width); break;
      case 3: HorizontalPass<3>(mid.data(), out, horizontal, dst.width); break;
      default: HorizontalPass<4>(mid.data(), out, horizontal, dst.width); break;
    }
  }
}

bool UsableDepths(uint32_t src_bits, uint32_t dst_bits) {
  return src_bits == dst_bits && (src_bits == 8 || src_bits == 24 || src_bits == 32);
}

}  // namespace

int ResampleChannels(ConstPixelView src, PixelView dst, int method) {
  if (method < 0 || method > kResampleMethodLast) return KitResult(kErrBadParam);
  if (src.empty() || dst.empty() || !UsableDepths(src.bits, dst.bits)) return KitResult(kErrBadParam);
  const int channels = static_cast<int>(src.bits / 8);
  try {
    const AxisWeights horizontal = ComputeAxis(method, src.width, dst.width);
    const AxisWeights vertical = ComputeAxis(method, src.height, dst.height);
    auto row_at = [&src](uint32_t y) { return src.row(y); };
    ResampleAllRows(horizontal, vertical, static_cast<size_t>(src.width) * channels, channels, dst, row_at);
  } catch (const std::bad_alloc&) {
    return KitResult(kErrOutOfMemory);
  }
  return KitResult(kErrOk);
}

int ResampleRows(RowReader& reader, uint32_t src_width, uint32_t src_height, uint32_t bits, PixelView dst,
                 int method) {
  if (method < 0 || method > kResampleMethodLast) return KitResult(kErrBadParam);
  if (src_width == 0 || src_height == 0 || dst.empty() || !UsableDepths(bits, dst.bits))
    return KitResult(kErrBadParam);
  const int channels = static_cast<int>(bits / 8);
  const size_t row_len = static_cast<size_t>(src_width) * channels;
  try {
    const AxisWeights horizontal = ComputeAxis(method, src_width, dst.width);
    const AxisWeights vertical = ComputeAxis(method, src_height, dst.height);
    // The ring holds every row between the lowest row any later output row
    // still reads and the highest row read so far; a row read later takes
    // the slot of one that no output row needs any more.
    std::vector<int32_t> still_needed(dst.height);
    int32_t lowest = static_cast<int32_t>(src_height);
    for (uint32_t y = dst.height; y-- > 0;) still_needed[y] = lowest = std::min(lowest, vertical.first[y]);
    int32_t read_to = 0;
    size_t slots = 1;
    for (uint32_t y = 0; y < dst.height; ++y) {
      read_to = std::max(read_to, vertical.first[y] + vertical.count[y]);
      slots = std::max<size_t>(slots, static_cast<size_t>(read_to - still_needed[y]));
    }
    std::vector<uint8_t> ring(slots * row_len);
    uint32_t next = 0;
    bool failed = false;
    auto row_at = [&](uint32_t y) -> const uint8_t* {
      for (; next <= y; ++next)
        if (!failed && !reader.ReadRow(ring.data() + (next % slots) * row_len)) failed = true;
      return ring.data() + (y % slots) * row_len;
    };
    ResampleAllRows(horizontal, vertical, row_len, channels, dst, row_at);
    if (failed) return IS40_GetLastError();
    // The rows below the last one the filter reads are still read, so that
    // a damaged end of the source is found as it is by a whole read.
    std::vector<uint8_t> spare(row_len);
    for (; next < src_height; ++next)
      if (!reader.ReadRow(spare.data())) return IS40_GetLastError();
  } catch (const std::bad_alloc&) {
    return KitResult(kErrOutOfMemory);
  }
  return KitResult(kErrOk);
}

}  // namespace pvl::imaging
