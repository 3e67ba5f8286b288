// Turning images: exact quarter turns and turns by any angle.
#pragma once

#include <cstdint>

#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

// Turns src clockwise by 90, 180 or 270 degrees into dst, which has the
// turned size and the same depth (1, 8, 24 or 32 bits). Returns kErrOk or
// kErrBadParam.
int RotateQuarterTurns(ConstPixelView src, PixelView dst, int degrees);

enum RotateInterpolation : int {
  kRotateNearest = 0,
  kRotateBilinear = 1,  // 8-bit images: colours interpolated, then matched to the palette
  kRotateBicubic = 2,
};

// Turns src clockwise by `radians` about its centre into dst, which holds
// the bounding box (IS40_GetRotatedPixelSize) already filled with the
// background: each destination pixel whose source point falls inside src
// is replaced. 1-bit images always take the nearest pixel; 8-bit images
// need their palette for bilinear interpolation (nearest without one).
int RotateAnyAngle(ConstPixelView src, PixelView dst, double radians, RotateInterpolation kind,
                   const PaletteEntry* palette = nullptr, uint32_t palette_size = 0);

// The angle as a whole number of quarter turns (0 to 3) when it is one
// within rounding error, else -1. Such angles are turned exactly.
int QuarterTurnsOf(double radians);

}  // namespace pvl::imaging

// Size of the bounding box of a w x h image turned by `radians`; each side
// is rounded up (a side that is whole within rounding error stays whole, so
// quarter turns gain no row or column). Returns false for an empty size.
bool IS40_GetRotatedPixelSize(uint32_t width, uint32_t height, double radians, uint32_t* out_width,
                              uint32_t* out_height);
