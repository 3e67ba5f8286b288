// Border detection for automatic cropping.
#pragma once

#include "platform/imaging/kit_types.h"
#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// Squared colour distance within which a pixel counts as background.
constexpr uint32_t kAutoCropTolerance = 1024;

// Finds the background of an image and the smallest rectangle (right and
// bottom inside) that holds every pixel differing from it by more than the
// tolerance. 1 bit: the background is the value more pixels have (1 on a
// tie). 8 and 24 bits: the colour of a corner with which at least two other
// corners agree; none, and the image is left alone. Returns false when
// there is nothing to crop: no background, every pixel background, or
// another depth.
bool FindAutoCropRect(ConstPixelView image, const PaletteEntry* palette, Rect* inside);

}  // namespace pvl::imaging
