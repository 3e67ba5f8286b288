// Resampling of 8-bit channels (grey, RGB, RGBA) to another size.
//
// Methods 0 to 13 are separable filters whose support grows with the
// reduction factor (so reductions average instead of aliasing); 14 to 18 are
// the kit's direct algorithms: block average, area average with partial
// coverage, bilinear and bicubic interpolation, nearest neighbour.
// The work is separable: weights are computed once per output row and
// column, then applied row by row in fixed point.
#pragma once

#include <cstdint>

#include "platform/imaging/pixel_view.h"

namespace pvl::imaging {

enum ResampleMethod : int {
  kResampleBox = 0,
  kResampleTriangle = 1,
  kResampleHamming = 2,
  kResampleGaussian = 3,
  kResampleBell = 4,
  kResampleBSpline = 5,
  kResampleHermite = 6,
  kResampleBSpline2 = 7,
  kResampleLanczos = 8,
  kResampleMitchell = 9,
  kResampleSinc = 10,
  kResampleHermite2 = 11,
  kResampleHanning = 12,
  kResampleCatmullRom = 13,
  kResampleBlockAverage = 14,
  kResampleAreaAverage = 15,
  kResampleBilinear = 16,
  kResampleBicubic = 17,
  kResampleNearest = 18,
};

constexpr int kResampleMethodLast = kResampleNearest;

// Support radius of a filter method (0 to 13) at scale 1; 0 for the others.
double ResampleFilterRadius(int method);

// Value of a filter method's kernel at x (0 outside its support).
double ResampleFilterKernel(int method, double x);

// Resamples src into dst, both 8, 24 or 32 bits of the same depth, each
// byte an independent channel. Returns kErrOk, kErrBadParam (method out
// of range, empty view, depths differ) or kErrOutOfMemory.
int ResampleChannels(ConstPixelView src, PixelView dst, int method);

// A source handed over row by row, top down.
class RowReader {
 public:
  virtual ~RowReader() = default;
  // Fills the next row; false (with the kit's last error set) stops the
  // resample.
  virtual bool ReadRow(uint8_t* row) = 0;
};

// Resamples a source of src_width x src_height pixels of `bits` (8, 24 or
// 32) that arrives from `reader` into dst, with exactly the result
// ResampleChannels gives for the whole source, while holding only the rows
// the filter's window spans. Every source row is read, also those below
// the last one the filter needs. Returns as ResampleChannels, or the
// reader's error.
int ResampleRows(RowReader& reader, uint32_t src_width, uint32_t src_height, uint32_t bits, PixelView dst,
                 int method);

}  // namespace pvl::imaging
