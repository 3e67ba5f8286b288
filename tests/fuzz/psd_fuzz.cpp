// The PSD reader on arbitrary bytes: header, palette and pixels.
#include "platform/imaging/raster_formats.h"
#include "tests/fuzz/raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  {
    auto source = OpenBufferSource(data, size);
    uint32_t width = 0, height = 0, bits = 0;
    IS40_GetPSDDims(*source, width, height, bits);
    Palette palette{};
    uint32_t paletteSize = 0;
    IS40_GetPSDPalette(*source, paletteSize, palette.data());
  }
  pvl::fuzz::ReadAtEveryDepth(data, size, [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits,
                                             PaletteEntry* palette) {
    return IS40_ReadPSD(s, w, h, bits, palette);
  });
  return 0;
}
