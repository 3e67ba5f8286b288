// The picture of a rendered page: decoded from the browser's PNG, cut to a
// rectangle and written in the format its file name asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pvl::snapshot {

struct SnapshotPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // rows top-down, 3 bytes a pixel

  bool Empty() const { return width == 0 || height == 0; }
};

// False when the bytes are no PNG the kit can read.
bool DecodePngPicture(const std::string& png, SnapshotPicture& picture);

// The part left, top, right, bottom (right and bottom outside) cut to the
// picture; all zero, or a rectangle that holds no pixel of the picture,
// leaves it whole.
SnapshotPicture ClipPicture(const SnapshotPicture& picture, int32_t left, int32_t top, int32_t right,
                            int32_t bottom);

// Writes by the extension (any case): .gif (colours reduced to 256), .png,
// .bmp, anything else JPEG. The target is replaced only once complete.
bool WritePicture(const SnapshotPicture& picture, const std::string& path);

}  // namespace pvl::snapshot
