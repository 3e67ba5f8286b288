// The TGA reader on arbitrary bytes: header, palette and pixels.
#include "platform/imaging/raster_formats.h"
#include "tests/fuzz/raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  pvl::fuzz::ReadHeaderPaletteAndPixels(data, size, IS40_GetTGADims, IS40_GetTGAPalette, IS40_ReadTGA);
  return 0;
}
