// Colour adjustments of 24-bit pixels in place. Each returns a kit code:
// kErrBitDepth for another depth, kErrBadParam for an empty view.
#pragma once

#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// brightness and contrast in percent (-100 to 100): contrast scales each
// value's distance from mid-grey by (1 + contrast / 100), brightness then
// adds brightness / 100 * 255.
int AdjustBrightnessContrastPixels(PixelView image, double brightness, double contrast);

// Saturation factor: each value moves from the pixel's grey level by the
// factor (0 grey, 1 unchanged, above 1 more colourful).
int AdjustSaturationPixels(PixelView image, double factor);

// Gamma: value = 255 * (value / 255) ^ (1 / gamma); gamma above 1 lightens.
int AdjustGammaPixels(PixelView image, double gamma);

// Auto levels: the grey levels below which low_percent of the pixels lie
// and above which high_percent lie are stretched to 0 and 255, the same
// for the three channels, so colours keep their balance.
int StretchHistogramPixels(PixelView image, double low_percent, double high_percent);

}  // namespace pvl::imaging
