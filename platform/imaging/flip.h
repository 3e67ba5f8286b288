// Mirroring images in place.
#pragma once

#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// Mirrors every row left to right (1, 8, 24 or 32 bits).
int FlipHorizontal(PixelView image);
// Reverses the order of the rows.
int FlipVertical(PixelView image);

}  // namespace pvl::imaging
