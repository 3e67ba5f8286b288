/*
 * Finds the palette entry nearest a colour by squared RGB distance, and stops early on an exact
 * match.
 */
#include "platform/imaging/kit_colour.h"

int32_t IS40_GetClosestPaletteIndex(const pvl::imaging::PaletteEntry* palette, uint32_t count,
                                    uint32_t colour) {
  using namespace pvl::imaging;
  if (palette == nullptr || count == 0) return 0;
  // Only the first 256 entries are ever compared, whatever count says.
  if (count > 256) count = 256;
  int32_t best = 0;
  uint32_t bestDistance = UINT32_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t d = ColourDistance(ColourOf(palette[i]), colour);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int32_t>(i);
      if (d == 0) break;
    }
  }
  return best;
}
