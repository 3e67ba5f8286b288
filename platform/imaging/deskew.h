// Skew detection on 1-bit pages.
#pragma once

#include <cstdint>

#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// Finds the angle in degrees (positive: lines fall to the right, a
// clockwise skew) within +-max_degrees at which the foreground pixels (those
// not equal to `background`) line up best in rows: the angle whose
// projection profile has the largest sum of squares. At most max_points
// foreground pixels are used (evenly sampled). False for an image without
// foreground or a depth other than 1.
bool FindSkewDegrees(ConstPixelView bits, bool background, double max_degrees, uint64_t max_points,
                     double* degrees);

}  // namespace pvl::imaging
