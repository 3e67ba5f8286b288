/*
 * Reports a picture file's pixel size, with the format chosen only by its content. Metafiles are
 * measured by name after the source is closed, and other formats marked for picture sizes go
 * through their header reader. Any other format, any failure and any zero size give -1, -1.
 */
#include "image/picture_file.h"

#include <cstdio>

#include "image/image_format_table.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/metafile.h"

std::pair<int32_t, int32_t> LoadPictureFile(const std::string& fileName) {
  using namespace pvl::imaging;
  using namespace pvl::image;
  constexpr std::pair<int32_t, int32_t> kFailed{-1, -1};
  SourcePtr source = IS40_OpenFileSource(fileName);
  if (!source) return kFailed;
  // The content alone names the format: no name fallback, no depth variants.
  const ImageFormat* format = FindImageFormatByKitType(IS40_GuessFileType(*source));
  // The guess reads from the source, so it is rewound first.
  if (!IS40_Seek(*source, 0, SEEK_SET)) return kFailed;
  uint32_t width = 0, height = 0;
  bool ok = false;
  if (format && format->pictureSize) {
    if (format->read == ReadMethod::kMetafile) {
      // Drawn by name at its natural size.
      IS40_CloseSource(source);
      ok = IS40_GetMetafileDims(fileName, width, height);
    } else {
      FileHeader header;
      ok = format->header(*source, header, nullptr);
      width = header.width;
      height = header.height;
    }
  }
  if (!ok || width == 0 || height == 0) return kFailed;
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}
