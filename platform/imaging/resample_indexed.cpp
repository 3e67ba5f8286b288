/*
 * Adapts 1-bit and 8-bit palette images to the channel resampler. Each source is first expanded
 * into a tightly packed 8-bit or 24-bit buffer, that buffer goes through ResampleChannels, and the
 * result is converted back. ResampleBitsToGrey keeps the grey levels, ResampleBits thresholds
 * coverage back to bits, and ResampleIndexed matches mixed colours to the palette with a
 * PaletteMatcher. Temporary buffers are allocated per call, and an allocation failure is returned
 * as kErrOutOfMemory.
 */
#include "platform/imaging/resample_indexed.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/imaging/palette_match.h"
#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/resample.h"

namespace pvl::imaging {
namespace {

// A whole 8-bit image made from 1-bit rows through a two-entry table.
std::vector<uint8_t> ExpandBits(const ConstPixelView& bits, uint8_t zero, uint8_t one) {
  // Rows are packed with stride equal to width, the layout WholeImage is given later; widening to
  // size_t before multiplying keeps width times height from overflowing 32 bits.
  std::vector<uint8_t> out(size_t{bits.width} * bits.height);
  for (uint32_t y = 0; y < bits.height; ++y) {
    uint8_t* row = out.data() + size_t{y} * bits.width;
    UnpackBitsRow(bits.row(y), bits.width, row);
    // Unpacking yields 0 or nonzero per pixel, and each is then replaced by its table value, so
    // with one = 255 a set bit becomes full coverage.
    for (uint32_t x = 0; x < bits.width; ++x) row[x] = row[x] ? one : zero;
  }
  return out;
}

}  // namespace

// Bits 0 and 1 take the grey levels of palette entries 0 and 1, so the palette must hold at least
// two entries.
int ResampleBitsToGrey(ConstPixelView bits, const PaletteEntry* palette, PixelView grey, int method) {
  if (bits.empty() || grey.empty() || bits.bits != 1 || grey.bits != 8 || palette == nullptr)
    return KitResult(kErrBadParam);
  // Checked here, before the expansion, so a bad method fails without allocating a full-size
  // buffer.
  if (method < 0 || method > kResampleMethodLast) return KitResult(kErrBadParam);
  try {
    const std::vector<uint8_t> levels =
        ExpandBits(bits, GreyLevel(palette[0].red, palette[0].green, palette[0].blue),
                   GreyLevel(palette[1].red, palette[1].green, palette[1].blue));
    return ResampleChannels(WholeImage(levels.data(), bits.width, bits.height, 8), grey, method);
  } catch (const std::bad_alloc&) {
    return KitResult(kErrOutOfMemory);
  }
}

// Coverage is expanded as 0 or 255, resampled as grey and compared with the threshold: averaging a
// region where half the bits are set gives coverage near the middle of the range, so a threshold
// of 100 sets the output bit and 200 clears it.
int ResampleBits(ConstPixelView bits, PixelView dst, int method, int threshold) {
  if (bits.empty() || dst.empty() || bits.bits != 1 || dst.bits != 1) return KitResult(kErrBadParam);
  if (method < 0 || method > kResampleMethodLast) return KitResult(kErrBadParam);
  try {
    const std::vector<uint8_t> cover = ExpandBits(bits, 0, 255);
    std::vector<uint8_t> out(size_t{dst.width} * dst.height);
    const int result = ResampleChannels(WholeImage(cover.data(), bits.width, bits.height, 8),
                                        WholeImage(out.data(), dst.width, dst.height, 8), method);
    if (result != kErrOk) return result;
    for (uint32_t y = 0; y < dst.height; ++y) {
      uint8_t* row = out.data() + size_t{y} * dst.width;
      // The comparison writes 0 or 1 in place, the form PackBitsRow takes; a threshold of 0 or
      // below sets every bit, one above 255 clears every bit.
      for (uint32_t x = 0; x < dst.width; ++x) row[x] = row[x] >= threshold;
      PackBitsRow(row, dst.width, dst.row(y));
    }
  } catch (const std::bad_alloc&) {
    return KitResult(kErrOutOfMemory);
  }
  return KitResult(kErrOk);
}

int ResampleIndexed(ConstPixelView src, const PaletteEntry* palette, uint32_t palette_size, PixelView dst,
                    int method) {
  if (src.empty() || dst.empty() || src.bits != 8 || dst.bits != 8 || palette == nullptr || palette_size == 0)
    return KitResult(kErrBadParam);
  if (method < 0 || method > kResampleMethodLast) return KitResult(kErrBadParam);
  try {
    if (method == kResampleNearest) {
      // Indices are copied; no colour is mixed.
      std::vector<uint32_t> columns(dst.width);
      for (uint32_t x = 0; x < dst.width; ++x)
        columns[x] = std::min<uint32_t>(static_cast<uint32_t>((x + 0.5) * src.width / dst.width), src.width - 1);
      for (uint32_t y = 0; y < dst.height; ++y) {
        const uint32_t sy = std::min<uint32_t>(static_cast<uint32_t>((y + 0.5) * src.height / dst.height), src.height - 1);
        const uint8_t* in = src.row(sy);
        uint8_t* out = dst.row(y);
        for (uint32_t x = 0; x < dst.width; ++x) out[x] = in[columns[x]];
      }
      return KitResult(kErrOk);
    }
    // Other methods mix colours, so the indices are first replaced by their palette colours as a
    // tightly packed RGB image.
    std::vector<uint8_t> rgb(size_t{src.width} * src.height * 3);
    for (uint32_t y = 0; y < src.height; ++y) {
      const uint8_t* in = src.row(y);
      uint8_t* out = rgb.data() + size_t{y} * src.width * 3;
      for (uint32_t x = 0; x < src.width; ++x) {
        out[x * 3] = palette[in[x]].red;
        out[x * 3 + 1] = palette[in[x]].green;
        out[x * 3 + 2] = palette[in[x]].blue;
      }
    }
    std::vector<uint8_t> mixed(size_t{dst.width} * dst.height * 3);
    const int result = ResampleChannels(WholeImage(rgb.data(), src.width, src.height, 24),
                                        WholeImage(mixed.data(), dst.width, dst.height, 24), method);
    if (result != kErrOk) return result;
    // Each mixed colour is turned back into an index by the matcher, so an output index need not
    // appear among the source pixels it came from.
    PaletteMatcher matcher(palette, palette_size);
    for (uint32_t y = 0; y < dst.height; ++y) {
      const uint8_t* in = mixed.data() + size_t{y} * dst.width * 3;
      uint8_t* out = dst.row(y);
      for (uint32_t x = 0; x < dst.width; ++x) out[x] = matcher.Nearest(in[x * 3], in[x * 3 + 1], in[x * 3 + 2]);
    }
  } catch (const std::bad_alloc&) {
    return KitResult(kErrOutOfMemory);
  }
  return KitResult(kErrOk);
}

}  // namespace pvl::imaging
