/*
 * Answers nearest-palette-entry queries from two tables: the constructor fills an open-addressed
 * hash of exact palette colours, and cells_ caches one answer per 6-bit-per-channel cell, which
 * FillCell fills on a cell's first miss.
 */
#include "platform/imaging/palette_match.h"

#include <algorithm>
#include <limits>

#include "platform/imaging/kit_colour.h"

namespace pvl::imaging {

PaletteMatcher::PaletteMatcher(const PaletteEntry* palette, uint32_t size)
    : palette_(palette), size_(std::min<uint32_t>(size, 256)), cells_(new int16_t[1u << 18]) {
  std::fill(slot_index_, slot_index_ + kSlots, -1);
  std::fill(cells_.get(), cells_.get() + (1u << 18), static_cast<int16_t>(-1));
  for (uint32_t i = 0; i < size_; ++i) {
    const uint32_t key = (static_cast<uint32_t>(palette[i].red) << 16) |
                         (static_cast<uint32_t>(palette[i].green) << 8) | palette[i].blue;
    // The top 10 bits of the product index the 1024 slots; with at most 256 keys a free slot
    // always remains, so probing stops.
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
  // A cell field of 10 gives (10<<2)|2 = 42, the middle of 40..43.
  const uint8_t r = static_cast<uint8_t>(((cell >> 12) << 2) | 2);
  const uint8_t g = static_cast<uint8_t>((((cell >> 6) & 63) << 2) | 2);
  const uint8_t b = static_cast<uint8_t>(((cell & 63) << 2) | 2);
  const uint8_t idx = static_cast<uint8_t>(IS40_GetClosestPaletteIndex(palette_, size_, MakeColour(r, g, b)));
  cells_[cell] = idx;
  return idx;
}

}  // namespace pvl::imaging
