// The Photo CD reader on arbitrary bytes, at each base-image resolution.
#include "platform/imaging/raster_formats.h"
#include "tests/fuzz/raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  for (int32_t resolution : {1, 2, 3}) {
    auto source = OpenBufferSource(data, size);
    uint32_t width = 0, height = 0;
    GlobalBlock pixels = IS40_ReadPCD(*source, width, height, resolution);
    pvl::fuzz::Touch(pixels.get(), width, height, 24);
  }
  return 0;
}
