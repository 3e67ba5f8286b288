/*
 * Lays a source image onto a destination at an offset, with one routine per pair of depths. Each
 * checks the depths and clips with FindOverlap to the rectangle both images share, then walks that
 * rectangle row by row through the views' row pointers; an empty overlap succeeds without touching
 * anything. Opacity becomes an integer weight out of 256 for the 24 and 8-bit paths and a float
 * factor for the 32-bit path. The 8-bit path maps each mixed colour back to the destination
 * palette with PaletteMatcher.
 */
#include "platform/imaging/blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/kit_colour.h"
#include "platform/imaging/palette_match.h"

namespace pvl::imaging {
namespace {

// The part of the source that lands inside the destination.
struct Overlap {
  uint32_t src_x = 0, src_y = 0, dst_x = 0, dst_y = 0, width = 0, height = 0;
};

// A negative x or y crops the source's left or top; a positive one shifts into the destination.
// Example: source width 10 at x = -3 on a destination of width 5 gives sx 3, dx 0, w = min(7, 5) =
// 5. Done in 64 bits so int32 offsets and uint32 sizes cannot overflow.
bool FindOverlap(const ConstPixelView& src, const PixelView& dst, int32_t x, int32_t y, Overlap* o) {
  const int64_t sx = std::max<int64_t>(0, -int64_t{x}), sy = std::max<int64_t>(0, -int64_t{y});
  const int64_t dx = std::max<int64_t>(0, x), dy = std::max<int64_t>(0, y);
  const int64_t w = std::min<int64_t>(int64_t{src.width} - sx, int64_t{dst.width} - dx);
  const int64_t h = std::min<int64_t>(int64_t{src.height} - sy, int64_t{dst.height} - dy);
  if (w <= 0 || h <= 0) return false;
  *o = Overlap{static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), static_cast<uint32_t>(dx),
               static_cast<uint32_t>(dy), static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  return true;
}

// Opacity as a weight out of 256.
int32_t Weight(double opacity) {
  // Written as !(opacity > 0) so that NaN, as well as zero and negatives, gives weight 0.
  if (!(opacity > 0.0)) return 0;
  if (opacity >= 1.0) return 256;
  return static_cast<int32_t>(std::lround(opacity * 256));
}

// Fixed-point mix with rounding: with w 128, s 200, d 100 it is (25600 + 12800 + 128) >> 8 = 150.
inline uint8_t Mix(int32_t s, int32_t d, int32_t w) { return static_cast<uint8_t>((s * w + d * (256 - w) + 128) >> 8); }

bool Checked(const ConstPixelView& src, const PixelView& dst, uint32_t bits) {
  return !src.empty() && !dst.empty() && src.bits == bits && dst.bits == bits;
}

}  // namespace

int OverlayRgb(ConstPixelView src, PixelView dst, int32_t x, int32_t y, double opacity, int64_t transparent_colour,
               int64_t tolerance) {
  if (!Checked(src, dst, 24)) return KitResult(kErrBadParam);
  Overlap o;
  if (!FindOverlap(src, dst, x, y, &o)) return KitResult(kErrOk);
  const int32_t w = Weight(opacity);
  // The colour key applies only when both transparent_colour and tolerance are given; -1, the
  // default of each, turns it off.
  const bool keyed = transparent_colour != -1 && tolerance != -1;
  const uint32_t key = static_cast<uint32_t>(transparent_colour);
  const uint32_t tol = static_cast<uint32_t>(std::clamp<int64_t>(tolerance, 0, UINT32_MAX));
  for (uint32_t r = 0; r < o.height; ++r) {
    const uint8_t* in = src.row(o.src_y + r) + static_cast<size_t>(o.src_x) * 3;
    uint8_t* out = dst.row(o.dst_y + r) + static_cast<size_t>(o.dst_x) * 3;
    // Fully opaque with no key, the row is copied as it stands.
    if (!keyed && w == 256) {
      std::memcpy(out, in, static_cast<size_t>(o.width) * 3);
      continue;
    }
    for (uint32_t i = 0; i < o.width; ++i, in += 3, out += 3) {
      if (keyed && ColoursMatch(MakeColour(in[0], in[1], in[2]), key, tol)) continue;
      for (int c = 0; c < 3; ++c) out[c] = Mix(in[c], out[c], w);
    }
  }
  return KitResult(kErrOk);
}

int OverlayRgba(ConstPixelView src, PixelView dst, int32_t x, int32_t y, double opacity) {
  if (!Checked(src, dst, 32)) return KitResult(kErrBadParam);
  Overlap o;
  if (!FindOverlap(src, dst, x, y, &o)) return KitResult(kErrOk);
  // k folds opacity and the division by 255 together, so in[3] * k is the source alpha already
  // scaled by opacity, in 0 to 1.
  const float k = static_cast<float>(std::clamp(opacity, 0.0, 1.0)) / 255.0f;
  for (uint32_t r = 0; r < o.height; ++r) {
    const uint8_t* in = src.row(o.src_y + r) + static_cast<size_t>(o.src_x) * 4;
    uint8_t* out = dst.row(o.dst_y + r) + static_cast<size_t>(o.dst_x) * 4;
    for (uint32_t i = 0; i < o.width; ++i, in += 4, out += 4) {
      const float sa = in[3] * k, da = out[3] / 255.0f;
      // Source-over compositing on straight (not premultiplied) colour: the result alpha, then
      // each colour weighted by each side's share and divided by it. A result alpha of 0 leaves
      // the pixel as it was.
      const float oa = sa + da * (1.0f - sa);
      if (oa <= 0.0f) continue;
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(std::lround((in[c] * sa + out[c] * da * (1.0f - sa)) / oa));
      out[3] = static_cast<uint8_t>(std::lround(oa * 255.0f));
    }
  }
  return KitResult(kErrOk);
}

int OverlayIndexed(ConstPixelView src, const PaletteEntry* src_palette, PixelView dst, const PaletteEntry* dst_palette,
                   uint32_t dst_palette_size, int32_t x, int32_t y, double opacity) {
  if (!Checked(src, dst, 8) || src_palette == nullptr || dst_palette == nullptr || dst_palette_size == 0)
    return KitResult(kErrBadParam);
  Overlap o;
  if (!FindOverlap(src, dst, x, y, &o)) return KitResult(kErrOk);
  const int32_t w = Weight(opacity);
  // One palette at full weight: the indices are copied and the nearest-colour search is skipped.
  if (w == 256 && src_palette == dst_palette) {  // one palette: the indices themselves
    for (uint32_t r = 0; r < o.height; ++r) std::memcpy(dst.row(o.dst_y + r) + o.dst_x, src.row(o.src_y + r) + o.src_x, o.width);
    return KitResult(kErrOk);
  }
  PaletteMatcher matcher(dst_palette, dst_palette_size);
  for (uint32_t r = 0; r < o.height; ++r) {
    const uint8_t* in = src.row(o.src_y + r) + o.src_x;
    uint8_t* out = dst.row(o.dst_y + r) + o.dst_x;
    for (uint32_t i = 0; i < o.width; ++i) {
      const PaletteEntry& s = src_palette[in[i]];
      const PaletteEntry& d = dst_palette[out[i]];
      out[i] = matcher.Nearest(Mix(s.red, d.red, w), Mix(s.green, d.green, w), Mix(s.blue, d.blue, w));
    }
  }
  return KitResult(kErrOk);
}

int OverlayBits(ConstPixelView src, PixelView dst, int32_t x, int32_t y) {
  if (!Checked(src, dst, 1)) return KitResult(kErrBadParam);
  Overlap o;
  if (!FindOverlap(src, dst, x, y, &o)) return KitResult(kErrOk);
  for (uint32_t r = 0; r < o.height; ++r) {
    const uint8_t* in = src.row(o.src_y + r);
    uint8_t* out = dst.row(o.dst_y + r);
    // Copied bit by bit, since the source and destination offsets may fall at different positions
    // within a byte.
    for (uint32_t i = 0; i < o.width; ++i) SetBit(out, o.dst_x + i, GetBit(in, o.src_x + i));
  }
  return KitResult(kErrOk);
}

int AlphaBlendRgba(ConstPixelView rgba, PixelView dst, int32_t x, int32_t y) {
  if (rgba.empty() || dst.empty() || rgba.bits != 32) return KitResult(kErrBadParam);
  // 32-bit destinations go to OverlayRgba at full opacity, which also composites alpha; 24-bit
  // ones are handled below.
  if (dst.bits == 32) return OverlayRgba(rgba, dst, x, y, 1.0);
  if (dst.bits != 24) return KitResult(kErrBitDepth);
  Overlap o;
  if (!FindOverlap(rgba, dst, x, y, &o)) return KitResult(kErrOk);
  for (uint32_t r = 0; r < o.height; ++r) {
    const uint8_t* in = rgba.row(o.src_y + r) + static_cast<size_t>(o.src_x) * 4;
    uint8_t* out = dst.row(o.dst_y + r) + static_cast<size_t>(o.dst_x) * 3;
    for (uint32_t i = 0; i < o.width; ++i, in += 4, out += 3) {
      const int32_t a = in[3];
      if (a == 0) continue;
      // Integer blend by alpha out of 255 with +127 rounding; the destination has no alpha to
      // update.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((in[c] * a + out[c] * (255 - a) + 127) / 255);
    }
  }
  return KitResult(kErrOk);
}

}  // namespace pvl::imaging
