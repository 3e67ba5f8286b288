// The GIF reader on arbitrary bytes: screen, colour tables, first frame.
#include "platform/imaging/gif_codec.h"
#include "tests/fuzz/raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  uint32_t width = 0, height = 0, bits = 0;
  {
    auto source = OpenBufferSource(data, size);
    Palette palette{};
    IS40_GetGIFDims(*source, width, height, bits, palette.data());
  }
  // A screen past a quarter megapixel is passed over: a few bytes may ask
  // for a far larger one, and reading it is spent filling memory, not
  // parsing, in every run that inherits its header. The size limits have
  // tests of their own.
  if (uint64_t{width} * height > (uint64_t{1} << 18)) return 0;
  pvl::fuzz::ReadAtEveryDepth(data, size, [](Source& s, uint32_t& w, uint32_t& h, uint32_t bits,
                                             PaletteEntry* palette) {
    int32_t transparent = -1;
    return IS40_ReadGIF(s, w, h, bits, palette, transparent);
  });
  return 0;
}
