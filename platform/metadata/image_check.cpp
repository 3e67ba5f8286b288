// The strict image test.
#include "platform/metadata/metadata_state.h"

using namespace pvl::metadata;

int32_t cIsSupportedImageFile(const char* path, int32_t, int32_t) {
  try {
    if (path == nullptr || *path == '\0') return 0;
    Exiv2::Image::AutoPtr image = OpenImageFile(path);
    return image->pixelWidth() > 0 && image->pixelHeight() > 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
