/*
 * Finds the smallest rectangle holding every pixel that differs from the image's background. For
 * 1-bit images the background is the majority bit value, counted with popcount over whole bytes
 * and bit by bit over the tail. For 24-bit images, and 8-bit images with a palette, it is the
 * colour of a corner that two other corners match. Either way a predicate goes to Bounds, which
 * scans every pixel once.
 */
#include "platform/imaging/auto_crop.h"

#include <algorithm>
#include <bit>

#include "platform/imaging/kit_colour.h"

namespace pvl::imaging {
namespace {

// Reads one pixel as a packed colour: 8-bit pixels through the palette, 24-bit pixels from three
// bytes in stored order; the caller has already checked depth and palette.
uint32_t ColourAt(const ConstPixelView& image, const PaletteEntry* palette, uint32_t x, uint32_t y) {
  const uint8_t* row = image.row(y);
  if (image.bits == 8) return ColourOf(palette[row[x]]);
  const uint8_t* p = row + static_cast<size_t>(x) * 3;
  return MakeColour(p[0], p[1], p[2]);
}

// The bounding box of the pixels for which differs(x, y) holds.
template <typename Differs>
bool Bounds(const ConstPixelView& image, Differs differs, Rect* inside) {
  // Starts empty: right stays -1 unless some pixel differs, which is how an all-background image
  // returns false.
  int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      if (!differs(x, y)) continue;
      left = std::min(left, static_cast<int32_t>(x));
      right = std::max(right, static_cast<int32_t>(x));
      top = std::min(top, static_cast<int32_t>(y));
      bottom = std::max(bottom, static_cast<int32_t>(y));
    }
  }
  if (right < 0) return false;
  *inside = Rect{left, top, right, bottom};
  return true;
}

}  // namespace

bool FindAutoCropRect(ConstPixelView image, const PaletteEntry* palette, Rect* inside) {
  if (image.empty()) return false;
  if (image.bits == 1) {
    uint64_t ones = 0;
    const size_t full = image.width / 8;
    for (uint32_t y = 0; y < image.height; ++y) {
      const uint8_t* row = image.row(y);
      for (size_t i = 0; i < full; ++i) ones += static_cast<uint64_t>(std::popcount(row[i]));
      for (uint32_t x = static_cast<uint32_t>(full * 8); x < image.width; ++x) ones += GetBit(row, x);
    }
    const uint64_t total = uint64_t{image.width} * image.height;
    // Ties go to 1: with 4 pixels of which 2 are set, 2 * 2 >= 4 makes 1 the background.
    const bool background = ones * 2 >= total;
    return Bounds(image, [&](uint32_t x, uint32_t y) { return GetBit(image.row(y), x) != background; }, inside);
  }
  if (image.bits != 24 && !(image.bits == 8 && palette != nullptr)) return false;
  const uint32_t w = image.width - 1, h = image.height - 1;
  const uint32_t corners[4] = {ColourAt(image, palette, 0, 0), ColourAt(image, palette, w, 0),
                               ColourAt(image, palette, 0, h), ColourAt(image, palette, w, h)};
  int found = -1;
  // The first corner, in the order top-left, top-right, bottom-left, bottom-right, that two others
  // match within tolerance is taken.
  for (int i = 0; i < 4 && found < 0; ++i) {
    int agree = 0;
    for (int j = 0; j < 4; ++j)
      if (j != i && ColourDistance(corners[i], corners[j]) <= kAutoCropTolerance) ++agree;
    if (agree >= 2) found = i;
  }
  if (found < 0) return false;
  const uint32_t background = corners[found];
  return Bounds(image,
                [&](uint32_t x, uint32_t y) {
                  return ColourDistance(ColourAt(image, palette, x, y), background) > kAutoCropTolerance;
                },
                inside);
}

}  // namespace pvl::imaging
