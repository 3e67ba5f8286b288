// Matching many colours to the nearest entries of one palette (squared
// distance of red, green and blue, as the kit's colour comparison).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

// Many look-ups against one palette: a colour that is exactly a palette
// entry gets that entry (the lowest index when it repeats); any other colour
// gets the entry nearest to the centre of its 6-bit-per-channel cell,
// computed once per cell.
class PaletteMatcher {
 public:
  PaletteMatcher(const PaletteEntry* palette, uint32_t size);
  ~PaletteMatcher();
  PaletteMatcher(const PaletteMatcher&) = delete;
  PaletteMatcher& operator=(const PaletteMatcher&) = delete;

  uint8_t Nearest(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t key = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
    const int exact = FindExact(key);
    if (exact >= 0) return static_cast<uint8_t>(exact);
    const uint32_t cell = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    const int16_t known = cells_[cell];
    if (known >= 0) return static_cast<uint8_t>(known);
    return FillCell(cell);
  }

  const PaletteEntry* palette() const { return palette_; }
  uint32_t size() const { return size_; }

 private:
  static constexpr uint32_t kSlots = 1024;
  int FindExact(uint32_t key) const {
    uint32_t h = (key * 2654435761u) >> 22;
    for (;;) {
      const int32_t idx = slot_index_[h];
      if (idx < 0) return -1;
      if (slot_key_[h] == key) return idx;
      h = (h + 1) & (kSlots - 1);
    }
  }
  uint8_t FillCell(uint32_t cell);

  const PaletteEntry* palette_;
  uint32_t size_;
  uint32_t slot_key_[kSlots];
  int32_t slot_index_[kSlots];
  std::unique_ptr<int16_t[]> cells_;
};

}  // namespace pvl::imaging
