/*
 * Mirrors a view in place, either each row left to right or the order of the rows, after rejecting
 * empty views and views whose row length is zero. 8-bit and 24-bit pixels, and every other
 * multi-byte depth, are swapped as whole pixels of 1, 3 or 4 bytes. 1-bit rows are mirrored
 * through a scratch copy.
 */
#include "platform/imaging/flip.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pvl::imaging {
namespace {

template <size_t B>
void MirrorRow(uint8_t* row, uint32_t width) {
  uint8_t* a = row;
  uint8_t* b = row + static_cast<size_t>(width - 1) * B;
  uint8_t tmp[B];
  // The two ends swap and move inward until they meet; the middle pixel of an odd width, and a row
  // one pixel wide, stay where they are.
  for (; a < b; a += B, b -= B) {
    std::memcpy(tmp, a, B);
    std::memcpy(a, b, B);
    std::memcpy(b, tmp, B);
  }
}

void MirrorBits(uint8_t* row, uint32_t width, std::vector<uint8_t>& scratch) {
  // Reading bits from the row while writing it would overwrite bits not yet read, so the row is
  // copied first; scratch is reused for every row.
  scratch.assign(row, row + RowBytes(width, 1));
  for (uint32_t x = 0; x < width; ++x) SetBit(row, x, GetBit(scratch.data(), width - 1 - x));
}

}  // namespace

int FlipHorizontal(PixelView image) {
  if (image.empty() || RowBytes(image.width, image.bits) == 0) return KitResult(kErrBadParam);
  std::vector<uint8_t> scratch;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.row(y);
    switch (image.bits) {
      case 1: MirrorBits(row, image.width, scratch); break;
      case 8: MirrorRow<1>(row, image.width); break;
      case 24: MirrorRow<3>(row, image.width); break;
      default: MirrorRow<4>(row, image.width); break;
    }
  }
  return KitResult(kErrOk);
}

int FlipVertical(PixelView image) {
  if (image.empty() || RowBytes(image.width, image.bits) == 0) return KitResult(kErrBadParam);
  const size_t n = RowBytes(image.width, image.bits);
  // Only each row's pixel bytes are swapped, not any padding up to the stride; with a single row
  // nothing moves.
  for (uint32_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(image.row(top), image.row(top) + n, image.row(bottom));
  return KitResult(kErrOk);
}

}  // namespace pvl::imaging
