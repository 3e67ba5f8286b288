// The strict image test: a file passes only when its whole image decodes,
// so a truncated or damaged file fails even when its header looks right.
#include "platform/metadata/metadata_state.h"
#include "platform/metadata/session_image.h"
#include "platform/win/file_ops.h"

using namespace pvl::metadata;

int32_t cIsSupportedImageFile(const char* path, int32_t, int32_t) {
  try {
    if (path == nullptr || *path == '\0') return 0;
    std::string bytes, error;
    if (pvl::win::ReadFileBytes(path, bytes, error) != 0) return 0;
    return DecodeImage(bytes) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
