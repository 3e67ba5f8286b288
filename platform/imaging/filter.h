// Sharpening and blurring of 24-bit pixels over a 3 x 3 neighbourhood.
#pragma once

#include <cstdint>

#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// Filters the view in place, reading only pixels inside it (its edges
// repeat), with three rows of working memory. The neighbourhood average
// weighs the centre 4, the four sides 2 and the corners 1. level 0 to 100
// (clamped): blur moves each value toward the average by level/100;
// sharpen moves it away from the average by level * 5/1024 of the
// difference, clamped to 0..255. Steps round half away from zero.
int SharpenPixels(PixelView pixels, int32_t level);
int BlurPixels(PixelView pixels, int32_t level);

}  // namespace pvl::imaging
