#include "platform/imaging/palette_match.h"

#include <algorithm>
#include <limits>

namespace pvl::imaging {

uint8_t NearestPaletteIndex(const uint8_t* palette, uint32_t size, uint8_t r, uint8_t g, uint8_t b) {
  uint32_t best = 0;
  int32_t best_d = std::numeric_limits<int32_t>::max();
  for (uint32_t i = 0; i < size && i < 256; ++i) {
    const int32_t db = palette[i * 4] - b, dg = palette[i * 4 + 1] - g, dr = palette[i * 4 + 2] - r;
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

PaletteMatcher::PaletteMatcher(const uint8_t* palette, uint32_t size)
    : palette_(palette), size_(std::min<uint32_t>(size, 256)), cells_(new int16_t[1u << 18]) {
  std::fill(slot_index_, slot_index_ + kSlots, -1);
  std::fill(cells_.get(), cells_.get() + (1u << 18), static_cast<int16_t>(-1));
  for (uint32_t i = 0; i < size_; ++i) {
    const uint32_t key = (static_cast<uint32_t>(palette[i * 4 + 2]) << 16) |
                         (static_cast<uint32_t>(palette[i * 4 + 1]) << 8) | palette[i * 4];
    uint32_t h = (key * 2654435761u) >> 22;
    while (slot_index_[h] >= 0 && slot_key_[h] != key) h = (h + 1) & (kSlots - 1);
    if (slot_index_[h] < 0) {  // the first of equal entries wins
      slot_key_[h] = key;
      slot_index_[h] = static_cast<int32_t>(i);
    }
  }
}

PaletteMatcher::~PaletteMatcher() = default;

uint8_t PaletteMatcher::FillCell(uint32_t cell) {
  const uint8_t r = static_cast<uint8_t>(((cell >> 12) << 2) | 2);
  const uint8_t g = static_cast<uint8_t>((((cell >> 6) & 63) << 2) | 2);
  const uint8_t b = static_cast<uint8_t>(((cell & 63) << 2) | 2);
  const uint8_t idx = NearestPaletteIndex(palette_, size_, r, g, b);
  cells_[cell] = idx;
  return idx;
}

}  // namespace pvl::imaging
