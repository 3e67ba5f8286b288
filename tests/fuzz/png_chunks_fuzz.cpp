// The check that leaves out a PNG's costly chunks before the metadata
// library reads the file, on arbitrary bytes: what it keeps is a shorter
// PNG, and the file then opens as the metadata path opens it.
#include <cstring>
#include <optional>
#include <string>

#include "platform/metadata/metadata_state.h"
#include "platform/metadata/metadata_write.h"
#include "platform/metadata/png_chunk_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pvl::metadata::InitExiv2();
  try {
    Exiv2::MemIo io(data, static_cast<long>(size));
    const std::optional<std::string> kept = pvl::metadata::PngWithoutCostlyChunks(io);
    if (kept && (kept->size() >= size || kept->size() < 8 || std::memcmp(kept->data(), data, 8) != 0))
      __builtin_trap();
  } catch (...) {
  }
  try {
    Exiv2::Image::AutoPtr image = pvl::metadata::OpenImageBytes(std::string(reinterpret_cast<const char*>(data), size));
    pvl::metadata::ReadMetadataBlocks(*image, true);
  } catch (...) {
  }
  return 0;
}
