// The TIFF reader on arbitrary bytes: the first page's header with its
// density (what the dimension query reads), the page count, the compression
// tag, the pixels of the first pages at every depth, and the turn of a TIFF
// of several pages: each page after the first turned (by the input's last
// byte's choice of operation, or by its own orientation tag) and appended to
// a TIFF of one page, as the turn of a file appends them, and the tags of the
// input's pages carried onto those pages.
#include <set>
#include <string>

#include "platform/imaging/tiff_codec.h"
#include "platform/metadata/metadata_library.h"
#include "platform/metadata/turn_pages.h"
#include "platform/metadata/turned_tiff_tags.h"
#include "tests/fuzz/raster_fuzz.h"

namespace {

// The first page of a turned file, which the later pages are appended to.
std::string OnePageTiff() {
  pvl::imaging::MemoryDest dest;
  const uint8_t rgb[3] = {1, 2, 3};
  IS40_WriteTIFF(dest, rgb, 1, 1, 24, 3, nullptr, 5, {});
  return std::string(dest.Bytes().begin(), dest.Bytes().end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pvl::imaging;
  {
    auto source = OpenBufferSource(data, size);
    uint32_t width = 0, height = 0, bits = 0, compression = 0;
    Density density;
    IS40_GetTIFFDims(*source, 0, width, height, bits, &density);
    IS40_GetTIFFPageCount(*source);
    IS40_GetTIFFTag(*source, 0, 259, compression);
  }
  // A page past a quarter megapixel is passed over for the pixels, as in the
  // GIF target, whichever page it is: a few bytes may claim a far larger
  // picture, and reading it is spent filling memory, not parsing. The size
  // limits have tests of their own.
  constexpr uint32_t kPagesRead = 3;
  uint32_t pages = 0;
  bool allSmall = true;
  {
    auto source = OpenBufferSource(data, size);
    TiffPageWalk walk(*source);
    for (bool on = walk.Open(); on && pages < kPagesRead; on = walk.Next(), ++pages) {
      uint32_t width = 0, height = 0, bits = 0;
      walk.Header(width, height, bits, nullptr);
      if (uint64_t{width} * height > (uint64_t{1} << 18)) {
        allSmall = false;
        continue;
      }
      const int32_t page = walk.Page();
      pvl::fuzz::ReadAtEveryDepth(data, size, [page](Source& s, uint32_t& w, uint32_t& h, uint32_t depth,
                                                     PaletteEntry* palette) {
        return IS40_ReadTIFF(s, w, h, depth, palette, page);
      });
      auto pixels = walk.Read(width, height, 32, nullptr);
      pvl::fuzz::Touch(pixels.get(), width, height, 32);
    }
  }
  static const int32_t kOperations[] = {PVL_TURN_CLOCKWISE, PVL_TURN_COUNTERCLOCKWISE, PVL_FLIP_VERTICAL,
                                        PVL_FLIP_HORIZONTAL, PVL_UPRIGHT_EACH_PAGE};
  const int32_t operation = size == 0 ? PVL_TURN_CLOCKWISE : kOperations[data[size - 1] % 5];
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string file = OnePageTiff();
  if (pages > 1 && allSmall) pvl::metadata::AppendTurnedTiffPages(file, input, pages, operation);
  // The turned pages take the tags of the input's pages, read from its own
  // directories, however many pages were turned.
  std::set<std::string> leftOut;
  pvl::metadata::CarryTiffPageTags(file, input, operation, leftOut);
  return 0;
}
