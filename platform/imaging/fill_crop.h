// Filling, straight lines and copying rectangles of pixels.
#pragma once

#include <cstdint>

#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// A pixel value as the image's depth stores it: for 1 bit 0 or 1, for 8
// bits an index, for 24 and 32 bits red, green, blue (and alpha).
struct PixelValue {
  uint8_t bytes[4] = {0, 0, 0, 255};
};
PixelValue ValueOfColour(uint32_t colour);  // 0x00BBGGRR, alpha 255
PixelValue ValueOfIndex(uint8_t index);     // 1 and 8 bits

// Sets every pixel of the view.
int FillPixels(PixelView image, PixelValue value);

// Sets the pixels of a horizontal or vertical line from (x0, y0) to
// (x1, y1), both ends included; parts outside the view are left out.
int DrawStraightLine(PixelView image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, PixelValue value);

// Copies the rectangle of src whose top-left corner is (left, top) into
// dst (which has the rectangle's size and src's depth); the rectangle
// must lie inside src.
int CopyRect(ConstPixelView src, int32_t left, int32_t top, PixelView dst);

// A view of a rectangle of a 8, 24 or 32-bit image (x, y, width and height
// inside the image).
inline PixelView SubView(PixelView image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return PixelView{image.row(y) + static_cast<size_t>(x) * (image.bits / 8), width, height, image.bits,
                   image.stride};
}
inline ConstPixelView SubView(ConstPixelView image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return ConstPixelView{image.row(y) + static_cast<size_t>(x) * (image.bits / 8), width, height, image.bits,
                        image.stride};
}

}  // namespace pvl::imaging
