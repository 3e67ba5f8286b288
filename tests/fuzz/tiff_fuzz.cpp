// The TIFF reader on arbitrary bytes: the first page's header with its
// density (what the dimension query reads), the page count, the compression
// tag, and the pixels of the first two pages at every depth.
#include "platform/imaging/tiff_codec.h"
#include "tests/fuzz/raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  uint32_t width = 0, height = 0;
  {
    auto source = OpenBufferSource(data, size);
    uint32_t bits = 0, compression = 0;
    Density density;
    IS40_GetTIFFDims(*source, 0, width, height, bits, &density);
    IS40_GetTIFFPageCount(*source);
    IS40_GetTIFFTag(*source, 0, 259, compression);
  }
  // A page past a quarter megapixel is passed over for the pixels, as in the
  // GIF target: a few bytes may claim a far larger picture, and reading it
  // is spent filling memory, not parsing. The size limits have tests of
  // their own.
  if (uint64_t{width} * height > (uint64_t{1} << 18)) return 0;
  for (int32_t page : {0, 1}) {
    pvl::fuzz::ReadAtEveryDepth(data, size, [page](Source& s, uint32_t& w, uint32_t& h, uint32_t bits,
                                                   PaletteEntry* palette) {
      return IS40_ReadTIFF(s, w, h, bits, palette, page);
    });
  }
  return 0;
}
