// The PNG reader on arbitrary bytes: the header with its density (what the
// dimension query reads), the palette, and the pixels at every depth.
#include "platform/imaging/png_codec.h"
#include "tests/fuzz/raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  uint32_t width = 0, height = 0;
  {
    auto source = OpenBufferSource(data, size);
    uint32_t depth = 0;
    int32_t colourType = 0;
    Density density;
    IS40_GetPNGDims(*source, width, height, depth, colourType, &density);
    uint32_t paletteSize = 0;
    Palette palette{};
    IS40_GetPNGPalette(*source, paletteSize, palette.data());
  }
  // A header past a quarter megapixel is passed over for the pixels, as in
  // the GIF target: a few bytes may claim a far larger picture, and reading
  // it is spent filling memory, not parsing. The size limits have tests of
  // their own.
  if (uint64_t{width} * height > (uint64_t{1} << 18)) return 0;
  pvl::fuzz::ReadAtEveryDepth(data, size, IS40_ReadPNG);
  return 0;
}
