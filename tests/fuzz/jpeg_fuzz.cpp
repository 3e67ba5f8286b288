// The JPEG reader and the lossless transforms on arbitrary bytes: the
// header, the pixels at every depth, the pixels read resized, and a turn.
// A header that claims more than the data can hold must fail before the
// memory for it is taken.
#include <vector>

#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/jpeg_transform.h"
#include "tests/fuzz/raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  {
    auto source = OpenBufferSource(data, size);
    uint32_t width = 0, height = 0, bits = 0;
    IS40_GetJPGDims(*source, width, height, bits, nullptr);
  }
  pvl::fuzz::ReadAtEveryDepth(data, size, [](Source& source, uint32_t& width, uint32_t& height, uint32_t bits,
                                             PaletteEntry*) { return IS40_ReadJPG(source, width, height, bits); });
  {
    auto source = OpenBufferSource(data, size);
    uint32_t width = 0, height = 0;
    GlobalBlock pixels = IS40_ReadJPGResized(*source, 17, 9, 0, width, height);
    pvl::fuzz::Touch(pixels.get(), width, height, 24);
  }
  std::vector<uint8_t> turned;
  TransformJpegBytes(data, size, kJpegRotate90, turned);
  return 0;
}
