// Result codes of the pixel operations. They share the number space of the
// imaging kit's error codes, so a caller can hand them on unchanged.
#pragma once

namespace pvl::imaging {

enum PixelStatus : int {
  kPixelOk = 0,
  kPixelOutOfMemory = 1,
  kPixelBadParam = 5,
  kPixelFontError = 18,
  kPixelWrongDepth = 28,
};

}  // namespace pvl::imaging
