// The BMP reader on arbitrary bytes: header, palette and pixels.
#include "platform/imaging/raster_formats.h"
#include "tests/fuzz/raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  pvl::fuzz::ReadHeaderPaletteAndPixels(
      data, size, [](Source& s, uint32_t& w, uint32_t& h, uint32_t& bits) { IS40_GetBMPDims(s, w, h, bits, nullptr); },
      IS40_GetBMPPalette, IS40_ReadBMP);
  return 0;
}
