// The kit's colour comparison and palette matching.
#pragma once

#include <cstdint>

#include "platform/imaging/kit_types.h"

namespace pvl::imaging {

// Sum of the squared differences of red, green and blue.
constexpr uint32_t ColourDistance(uint32_t a, uint32_t b) {
  int32_t dr = int32_t{RedOf(a)} - RedOf(b);
  int32_t dg = int32_t{GreenOf(a)} - GreenOf(b);
  int32_t db = int32_t{BlueOf(a)} - BlueOf(b);
  return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

// Two colours match when equal, or, with a tolerance above 0, when their
// distance is at most the tolerance.
constexpr bool ColoursMatch(uint32_t a, uint32_t b, uint32_t tolerance) {
  if ((a & 0xFFFFFFu) == (b & 0xFFFFFFu)) return true;
  return tolerance > 0 && ColourDistance(a, b) <= tolerance;
}

}  // namespace pvl::imaging

// Index of the palette entry nearest to colour (0x00BBGGRR) among the first
// count entries; the lowest index on a tie; 0 for an empty palette.
int32_t IS40_GetClosestPaletteIndex(const pvl::imaging::PaletteEntry* palette, uint32_t count,
                                    uint32_t colour);
