// The WBMP reader on arbitrary bytes.
#include "platform/imaging/raster_formats.h"
#include "tests/fuzz/raster_fuzz.h"

// The dimension probe and the full read share one source, and the read is handed the width and
// height the probe filled in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  auto source = OpenBufferSource(data, size);
  uint32_t width = 0, height = 0;
  IS40_GetWBMPDims(*source, width, height);
  // Seeks back to offset zero so the full read starts at the header, wherever the probe left the
  // read position.
  source->Seek(0, 0);
  Palette palette{};
  GlobalBlock pixels = IS40_ReadWBMP(*source, width, height, palette.data());
  pvl::fuzz::Touch(pixels.get(), width, height, 8);
  return 0;
}
