// The metadata library's opening of image bytes on arbitrary bytes: only
// the formats whose metadata is read may reach the metadata parsers.
#include <string>

#include "platform/metadata/metadata_state.h"
#include "platform/metadata/metadata_write.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Exiv2::Image::AutoPtr image =
        pvl::metadata::OpenImageBytes(std::string(reinterpret_cast<const char*>(data), size));
    pvl::metadata::ReadMetadataBlocks(*image, true);
  } catch (...) {
  }
  return 0;
}
